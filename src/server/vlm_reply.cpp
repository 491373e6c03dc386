// vlm_reply.cpp — normalising a gateway reply.
#include "server/vlm_reply.h"

namespace {

const QString DataKey = QStringLiteral("data");

}  // namespace

const QStringList &TVlmReply::ReplyFields()
{
    static const QStringList fields = {"flag", "code", "msg", "tkexp", "hurl", "exterr", "time", "tktm"};
    return fields;
}

// Rewrites response in place and returns where its data ended up; DataNode needs that kind to find
// the data again. A null body leaves with kind None, so DataNode gives nullptr for it.
TVlmReply::TNormalised TVlmReply::Normalise(TJson &response, bool bareUrl)
{
    TNormalised result;
    if (response.IsNull())
        return result;
    if (bareUrl) {
        TJson wrapped = TJson::Object();
        wrapped.Add("flag", true);
        wrapped.Add("tkexp", false);
        wrapped.Add(DataKey, std::move(response));
        response = std::move(wrapped);
        result.kind = TVlmDataKind::Member;
        return result;
    }
    if (!response.IsObject()) {
        // A JSON value that is no object carries no reply fields: keep it as the data.
        TJson wrapped = TJson::Object();
        wrapped.Add(DataKey, std::move(response));
        response = std::move(wrapped);
    }
    if (response.Contains(DataKey)) {
        result.kind = TVlmDataKind::Member;
    } else {
        const QStringList &fields = ReplyFields();
        TJson data = TJson::Object();
        TJson kept = TJson::Object();
        for (int i = 0; i < response.Count(); ++i) {
            // For {"flag": true, "total": 5} this gives {"flag": true, "data": {"total": 5}}, kind
            // Inner, and the data node is 5. With two leftover members, or none, the gathered
            // object itself is the data, kind Member.
            const QString name = response.NameAt(i);
            (fields.contains(name) ? kept : data).Add(name, std::move(response.ItemAt(i)));
        }
        // Counted before data is moved into kept on the next line.
        const bool single = data.Count() == 1;
        kept.Add(DataKey, std::move(data));
        response = std::move(kept);
        result.kind = single ? TVlmDataKind::Inner : TVlmDataKind::Member;
    }
    TJson *data = DataNode(response, result.kind);
    if (data && data->IsString()) {
        const QString text = data->StringValue();
        // Only the first character is tested, so textData stays true even when parsing fails and
        // the text is kept as it was.
        if (text.startsWith('[') || text.startsWith('{')) {
            result.textData = true;
            TJson parsed;
            if (parsed.TryParse(text.toUtf8()))
                *data = std::move(parsed);
        }
    }
    return result;
}

TJson *TVlmReply::DataNode(TJson &response, TVlmDataKind kind)
{
    TJson *data = kind == TVlmDataKind::None ? nullptr : response.Find(DataKey);
    if (data && kind == TVlmDataKind::Inner)
        return data->Count() > 0 ? &data->ItemAt(0) : nullptr;
    return data;
}

const TJson *TVlmReply::DataNode(const TJson &response, TVlmDataKind kind)
{
    // The cast only serves to share the lookup; the other overload changes nothing in response.
    return DataNode(const_cast<TJson &>(response), kind);
}
