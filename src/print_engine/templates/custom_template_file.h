// custom_template_file.h — which custom-area file belongs to a waybill template code: the Cainiao designer's
// folder (CaiNiaoTemplate/ in the data folder) or the program's template folder (Template/TopLogisticsCompany/,
// files "<code>.custom<ext>"). One lookup serves the custom-area editor, the e-waybill print window and the
// local template server, so they always read the same file.
#pragma once

#include <QString>

// The full path of the custom-area file to use for the template code; extension is the waybill service's
// template-file extension (".xml", ".json") or empty. The program's template folder is created when it
// is missing. With an empty extension a file ending in ".json" or ".xml" is found as well.
QString GetCustomTemplateFileName(const QString &templateCode, const QString &extension);
