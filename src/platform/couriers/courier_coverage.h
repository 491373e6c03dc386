// courier_coverage.h — the steps both courier recognitions share (the download console's assignment and
// the batch recognition's script): reading a courier's coverage remarks for an area, the texts an order
// gets when its designated courier is unknown, and whether an address lies in the countryside, by its
// words or by the code of its township.
#pragma once

#include <QString>
#include <QStringList>

namespace CourierCoverage {

// The delivery text of a courier that has no outlet in the area.
inline const QString NoOutlet = QStringLiteral("快递无网点");

// Whether the text contains one of the words (exact, case-sensitive substrings).
bool ContainsAny(const QString &text, const QStringList &words);
// A non-delivery text that names no place: empty, "无" or "空".
bool IsNoneRemark(const QString &text);

// The name and the audit memo of an order whose designated courier the courier list does not know.
QString UnsupportedCourierName(const QString &code);
QString UnsupportedCourierMemo(const QString &code);

// A township code of the national division scheme (nine digits) whose last three digits are 100 to 399:
// a town (镇, 100-199) or a township (乡, 200-399); 001-099 are city streets, 400 and above special zones.
bool IsRuralTownshipCode(const QString &code);

} // namespace CourierCoverage
