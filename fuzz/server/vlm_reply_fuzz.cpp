// vlm_reply_fuzz — any JSON body of a gateway reply normalises without a fault into an object whose
// reply fields stay where they were and whose data node is found where the normaliser says.
#include "runtime/json.h"
#include "server/vlm_reply.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

int CountFields(const TJson &reply)
{
    int fields = 0;
    for (int i = 0; i < reply.Count(); ++i)
        fields += TVlmReply::ReplyFields().contains(reply.NameAt(i)) ? 1 : 0;
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks a gateway reply or the answer to a bare URL.
    const bool bareUrl = (data[0] & 1) != 0;
    TJson body;
    if (!body.TryParse(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1))))
        return 0;
    const TJson original = body;
    const TVlmReply::TNormalised normalised = TVlmReply::Normalise(body, bareUrl);
    if (original.IsNull()) {
        Check(normalised.kind == TVlmDataKind::None && body.IsNull());
        return 0;
    }
    Check(body.IsObject());
    Check(normalised.kind != TVlmDataKind::None);
    Check(body.Contains(QStringLiteral("data")));
    const TJson *node = TVlmReply::DataNode(body, normalised.kind);
    Check(node != nullptr);
    if (bareUrl) {
        Check(body.BoolByName(QStringLiteral("flag")) && body[QStringLiteral("data")] == original);
        return 0;
    }
    if (original.IsObject()) {
        // The reply fields stay; without "data" every other member went into it.
        Check(CountFields(body) == CountFields(original));
        if (!original.Contains(QStringLiteral("data"))) {
            Check(body.Count() == CountFields(original) + 1);
            Check(body[QStringLiteral("data")].Count() == original.Count() - CountFields(original));
        }
        Check(body.IntByName(QStringLiteral("code")) == original.IntByName(QStringLiteral("code")));
        Check(body.BoolByName(QStringLiteral("flag")) == original.BoolByName(QStringLiteral("flag")));
    }
    if (normalised.kind == TVlmDataKind::Inner)
        Check(body[QStringLiteral("data")].Count() == 1);
    (void)body.ToUtf8();
    return 0;
}
