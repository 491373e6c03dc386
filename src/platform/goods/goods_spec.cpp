/*
 * Holds a tree of property nodes and turns a node's children into compact JSON text and back.
 * Children handed over as a shared set of names and values stay in that form while only their
 * number or text is asked for. The first call that needs real nodes goes through MakeChildren, and
 * from then on the node works from its own list. Parents own their children while children refer
 * back weakly, so whoever uses a tree must keep its root alive.
 */
#include "platform/goods/goods_spec.h"

#include "platform/model/shop_exception.h"
#include "runtime/json.h"

#include <algorithm>
#include <typeinfo>

namespace {

// A property node's children as JSON text: the top level names each child, the levels below are arrays.
void WriteChildText(QByteArray &out, const IGoodsSpec &child)
{
    // A leaf with id 20 and value red becomes {"20":"red"}. With two leaf children instead it
    // becomes {"20":[{"1":"a"},{"2":"b"}]}: the recursion wraps each child in an object of its
    // own.
    out.append('{');
    JsonQuote(out, child.GetId());
    out.append(':');
    // A node with children writes only those: its own value is left out of the text, as are the
    // names of nodes below the top level.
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

// The text of a node's children (ToString): each child by its name.
template <class TChildren, class TWrite>
QString ChildrenText(const TChildren &children, TWrite write)
{
    QByteArray out;
    out.append('{');
    for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0)
            out.append(',');
        write(out, children[i]);
    }
    out.append('}');
    return QString::fromUtf8(out);
}

} // namespace

TGoodsSpecChildren::TGoodsSpecChildren(std::vector<std::pair<QString, QString>> namesAndValues)
    : FNamesAndValues(std::move(namesAndValues))
{
    // The text of nodes made of these (ToString): a child without id, value or children of its own.
    FText = ChildrenText(FNamesAndValues, [](QByteArray &out, const std::pair<QString, QString> &child) {
        // Going through WriteChildText gives this text the same form that ToString builds from
        // real nodes, so the result does not depend on whether MakeChildren has run.
        TBaseGoodsSpec node;
        node.SetValue(child.second);
        JsonQuote(out, child.first);
        out.append(':');
        WriteChildText(out, node);
    });
}

void TBaseGoodsSpec::SetChildren(const std::shared_ptr<const TGoodsSpecChildren> &children)
{
    Clear();
    if (children && !children->NamesAndValues().empty())
        FChildren = children;
}

void TBaseGoodsSpec::MakeChildren() const
{
    if (!FChildren)
        return;
    // Moving the set out empties FChildren before the loop. Add() calls MakeChildren again and
    // would recurse without end otherwise, and GetCount must read FItems from here on. The local
    // pointer keeps the set alive while it is read.
    const std::shared_ptr<const TGoodsSpecChildren> children = std::move(FChildren);
    // The list is filled behind a const call, so even calls that only read the same node must not
    // run at the same time.
    auto &self = const_cast<TBaseGoodsSpec &>(*this);
    for (const auto &[name, value] : children->NamesAndValues()) {
        const IGoodsSpecPtr child = self.Add();
        child->SetName(name);
        child->SetValue(value);
    }
}

int TBaseGoodsSpec::GetCount() const
{
    return FChildren ? int(FChildren->NamesAndValues().size()) : int(FItems.size());
}

IGoodsSpecPtr TBaseGoodsSpec::GetItems(int index) const
{
    MakeChildren();
    CheckListIndex(index, GetCount());
    return FItems[index];
}

void TBaseGoodsSpec::Clear()
{
    FChildren.reset();
    FItems.clear();
}

int TBaseGoodsSpec::Add(const IGoodsSpecPtr &spec)
{
    MakeChildren();
    // A null pointer fails this cast as well, and the throw comes before anything is appended.
    auto *child = dynamic_cast<TBaseGoodsSpec *>(spec.get());
    if (!child)
        throw std::bad_cast();
    child->FParent = SharedAs<IGoodsSpec>(*this);
    FItems.push_back(spec);
    return GetCount() - 1;
}

IGoodsSpecPtr TBaseGoodsSpec::Add()
{
    MakeChildren();
    const std::shared_ptr<TBaseGoodsSpec> child = Create();
    child->FParent = SharedAs<IGoodsSpec>(*this);
    // A SKU has a few properties: room for them at once rather than growing one by one.
    if (FItems.empty())
        FItems.reserve(4);
    FItems.push_back(child);
    return child;
}

void TBaseGoodsSpec::Delete(int index)
{
    MakeChildren();
    CheckListIndex(index, GetCount());
    FItems.erase(FItems.begin() + index);
}

int TBaseGoodsSpec::ById(const QString &id) const
{
    MakeChildren();
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[i]->GetId() == id)
            return i;
    return -1;
}

int TBaseGoodsSpec::ByName(const QString &name, bool ignoreCase) const
{
    MakeChildren();
    const Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < GetCount(); ++i)
        if (FItems[i]->GetName().compare(name, cs) == 0)
            return i;
    return -1;
}

void TBaseGoodsSpec::Assign(const IGoodsSpecPtr &source)
{
    // The children are dropped before the source is read, so the source must be a different node.
    // A null source empties the children but leaves name, id and value as they were.
    Clear();
    if (!source)
        return;
    FName = source->GetName();
    FId = source->GetId();
    FValue = source->GetValue();
    // Each copy is made by this node's Add(), so it takes the class of the target rather than that
    // of the source; the recursion then fills in the levels below.
    for (int i = 0; i < source->GetCount(); ++i)
        Add()->Assign(source->GetItems(i));
}

QString TBaseGoodsSpec::ToString() const
{
    if (FChildren)
        return FChildren->Text();
    // Written straight out rather than built as a JSON tree first: every stored order line asks for it.
    return ChildrenText(FItems, [](QByteArray &out, const IGoodsSpecPtr &child) {
        JsonQuote(out, child->GetName());
        out.append(':');
        WriteChildText(out, *child);
    });
}

void TBaseGoodsSpec::Parse(const QString &text)
{
    Clear();
    if (text.isEmpty())
        return;
    TJsonParseError error;
    const TJson root = TJson::Parse(text, &error);
    // The object ToString writes ({name: {id: value}}) reads back as the array of one-member objects does.
    if (!error.ok || !root.IsContainer())
        return;
    for (int i = 0; i < root.Count(); ++i) {
        const TJson &element = root[i];
        IGoodsSpecPtr child = Add();
        // For {"color":{"20":"red"}} the child gets the name color, then the id 20 and the value
        // red from the first member of the inner object. An element without members still leaves a
        // child, with only its name set.
        child->SetName(root.NameAt(i));
        if (!element.IsContainer() || element.Count() == 0)
            continue;
        const TJson &member = element[0];
        child->SetId(element.NameAt(0));
        if (member.IsObject())
            continue;
        // An array is kept as its JSON text in the value, so deeper levels written by ToString
        // come back as text and not as nodes.
        child->SetValue(member.IsArray() ? member.ToString() : member.AsString());
    }
}

void TBaseGoodsSpec::SortBySeqNo()
{
    // The sort works on FItems alone, so children still held as a shared set have to become nodes
    // first.
    MakeChildren();
    std::sort(FItems.begin(), FItems.end(),
              [](const IGoodsSpecPtr &a, const IGoodsSpecPtr &b) { return a->GetSeqNo() < b->GetSeqNo(); });
}

std::shared_ptr<TBaseGoodsSpec> TBaseGoodsSpec::Create() const
{
    return std::make_shared<TBaseGoodsSpec>();
}
