/*
 * Converts between an editor control's pixel rectangle and an object's template units, and edits
 * ordered style lists. ApplyToControl pushes the object's place to the control and ReadFromControl
 * takes it back, each using the position only when the object is also a box. Both rely on the
 * object's scale and origin and on the control's PPI, which is a divisor and must not be zero.
 */
#include "platform/waybill/waybill_object.h"

#include <cmath>

namespace {

float RoundHundredth(double value)
{
    return float(std::round(value * 100.0) / 100.0);
}

} // namespace

QRectF TWaybillBaseObject::GetControlBounds(const IWaybillControl &control) const
{
    const QPointF origin = GetOrigin();
    const QPointF scale = GetScale();
    const double ppi = control.GetCurrentPPI();
    const QRect bounds = control.GetBounds();
    // At 96 PPI and 100 units per inch, 150 pixels become 150 * 100 / 96 = 156.25 units. The
    // origin shifts the position only, not the size.
    const float left = RoundHundredth(bounds.left() * scale.x() / ppi + origin.x());
    const float top = RoundHundredth(bounds.top() * scale.y() / ppi + origin.y());
    const float width = RoundHundredth(bounds.width() * scale.x() / ppi);
    const float height = RoundHundredth(bounds.height() * scale.y() / ppi);
    return QRectF(left, top, width, height);
}

void TWaybillBaseObject::SetControlBounds(IWaybillControl &control, const QRectF &rect) const
{
    const QPointF origin = GetOrigin();
    const QPointF scale = GetScale();
    const double ppi = control.GetCurrentPPI();
    // Single precision, as the template keeps its lengths.
    const auto pixels = [ppi](double units, double from, double perInch) {
        // Truncation can shorten a round trip: 33.33 units give 31.9968, hence 31 pixels, which
        // read back as 32.29 units.
        return int(std::trunc((float(units) - float(from)) * ppi / perInch));
    };
    const int left = pixels(rect.left(), origin.x(), scale.x());
    const int top = pixels(rect.top(), origin.y(), scale.y());
    const int right = pixels(rect.right(), origin.x(), scale.x());
    const int bottom = pixels(rect.bottom(), origin.y(), scale.y());
    // The size comes from the truncated edges, so boxes sharing an edge in units still meet at the
    // same pixel.
    control.SetBounds(QRect(left, top, right - left, bottom - top));
}

void TWaybillBaseObject::ApplyToControl(IWaybillControl *control)
{
    if (!control)
        return;
    float left = 0, top = 0;
    if (const auto *box = dynamic_cast<const IWaybillBoxObject *>(this)) {
        left = box->GetLeft();
        top = box->GetTop();
    }
    SetControlBounds(*control, QRectF(QPointF(left, top), QPointF(left + GetWidth(), top + GetHeight())));
}

void TWaybillBaseObject::ReadFromControl(IWaybillControl *control)
{
    if (!control)
        return;
    const QRectF bounds = GetControlBounds(*control);
    if (auto *box = dynamic_cast<IWaybillBoxObject *>(this)) {
        box->SetLeft(float(bounds.left()));
        box->SetTop(float(bounds.top()));
    }
    SetWidth(float(bounds.width()));
    SetHeight(float(bounds.height()));
}

QString WaybillStyles::Value(const TWaybillStyleList &styles, const QString &name)
{
    for (const auto &[key, value] : styles)
        if (key == name)
            return value;
    return QString();
}

void WaybillStyles::Set(TWaybillStyleList &styles, const QString &name, const QString &value)
{
    for (qsizetype i = 0; i < styles.size(); ++i)
        if (styles[i].first == name) {
            if (value.isEmpty())
                styles.removeAt(i);
            else
                styles[i].second = value;
            // Names are unique, so the first match ends the search, which also avoids walking on
            // after removeAt has shifted the list.
            return;
        }
    if (!value.isEmpty())
        styles.append({name, value});
}
