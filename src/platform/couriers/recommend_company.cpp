#include "platform/couriers/recommend_company.h"

QString TRecommendCompany::GetNames(QChar separator) const
{
    QString text;
    for (size_t i = 0; i < FList.size(); ++i) {
        if (!FList[i])
            continue;
        // A missing first entry still leaves its separator, so the positions stay readable.
        if (i > 0)
            text += separator;
        text += FList[i]->GetShortName();
    }
    return text;
}
