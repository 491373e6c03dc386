#include "platform/goods/goods_spec.h"

#include "platform/shop_exception.h"
#include "runtime/json.h"

#include <algorithm>
#include <typeinfo>

namespace {

// A property node's children as JSON text: the top level names each child, the levels below are arrays.
void WriteChildText(QByteArray &out, const IGoodsSpec &child)
{
    out.append('{');
    JsonQuote(out, child.GetId());
    out.append(':');
    if (child.GetCount() == 0) {
        JsonQuote(out, child.GetValue());
    } else {
        out.append('[');
        for (int i = 0; i < child.GetCount(); ++i) {
            if (i > 0)
                out.append(',');
            WriteChildText(out, *child.GetItems(i));
        }
        out.append(']');
    }
    out.append('}');
}

} // namespace

IGoodsSpecPtr TBaseGoodsSpec::GetItems(int index) const
{
    CheckListIndex(index, GetCount());
    return FItems[index];
}

namespace {

// The spec as the parent its children keep, none while no shared pointer owns it; taken without a
// cast through the interfaces' virtual bases, which every SKU property of a download would pay.
IGoodsSpecPtr ParentOf(TBaseGoodsSpec &spec)
{
    const std::shared_ptr<IInterface> owner = spec.weak_from_this().lock();
    return owner ? IGoodsSpecPtr(owner, static_cast<IGoodsSpec *>(&spec)) : nullptr;
}

} // namespace

int TBaseGoodsSpec::Add(const IGoodsSpecPtr &spec)
{
    auto *child = dynamic_cast<TBaseGoodsSpec *>(spec.get());
    if (!child)
        throw std::bad_cast();
    child->FParent = ParentOf(*this);
    FItems.push_back(spec);
    return GetCount() - 1;
}

IGoodsSpecPtr TBaseGoodsSpec::Add()
{
    const std::shared_ptr<TBaseGoodsSpec> child = Create();
    child->FParent = ParentOf(*this);
    FItems.push_back(child);
    return child;
}

void TBaseGoodsSpec::Delete(int index)
{
    CheckListIndex(index, GetCount());
    FItems.erase(FItems.begin() + index);
}

int TBaseGoodsSpec::ById(const QString &id) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[i]->GetId() == id)
            return i;
    return -1;
}

int TBaseGoodsSpec::ByName(const QString &name, bool ignoreCase) const
{
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[i]->GetName().compare(name, cs) == 0)
            return i;
    return -1;
}

void TBaseGoodsSpec::Assign(const IGoodsSpecPtr &source)
{
    Clear();
    if (!source)
        return;
    FName = source->GetName();
    FId = source->GetId();
    FValue = source->GetValue();
    for (int i = 0; i < source->GetCount(); ++i)
        Add()->Assign(source->GetItems(i));
}

QString TBaseGoodsSpec::ToString() const
{
    // Written straight out rather than built as a JSON tree first: every stored order line asks for it.
    QByteArray out;
    out.append('{');
    for (size_t i = 0; i < FItems.size(); ++i) {
        if (i > 0)
            out.append(',');
        JsonQuote(out, FItems[i]->GetName());
        out.append(':');
        WriteChildText(out, *FItems[i]);
    }
    out.append('}');
    return QString::fromUtf8(out);
}

void TBaseGoodsSpec::Parse(const QString &text)
{
    Clear();
    if (text.isEmpty())
        return;
    TJsonParseError error;
    const TJson root = TJson::Parse(text, &error);
    if (!error.ok || !root.IsArray())
        return;
    for (int i = 0; i < root.Count(); ++i) {
        const TJson &element = root[i];
        IGoodsSpecPtr child = Add();
        child->SetName(root.NameAt(i));
        if (!element.IsContainer() || element.Count() == 0)
            continue;
        const TJson &member = element[0];
        child->SetId(element.NameAt(0));
        if (member.IsObject())
            continue;
        child->SetValue(member.IsArray() ? member.ToString() : member.AsString());
    }
}

void TBaseGoodsSpec::SortBySeqNo()
{
    std::sort(FItems.begin(), FItems.end(),
              [](const IGoodsSpecPtr &a, const IGoodsSpecPtr &b) { return a->GetSeqNo() < b->GetSeqNo(); });
}

std::shared_ptr<TBaseGoodsSpec> TBaseGoodsSpec::Create() const
{
    return std::make_shared<TBaseGoodsSpec>();
}
