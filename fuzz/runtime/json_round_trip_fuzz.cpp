// json_round_trip_fuzz — any bytes either fail to parse or give a value that writes, compact and
// indented, to text that parses back to the same value and the same bytes; reads by path and by type
// never fault.
#include "runtime/json.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Typed reads of every member, as callers make them on replies they did not check.
void ReadAll(const TJson &value, int depth)
{
    (void)value.AsBool();
    (void)value.AsInt64();
    (void)value.AsFloat();
    (void)value.AsString();
    if (depth > 64)
        return;
    for (int i = 0; i < value.Count(); ++i) {
        const QString name = value.NameAt(i);
        if (value.IsObject()) {
            Check(value.Find(name) != nullptr);
            (void)value.ValueByName(name);
            (void)value.IntByName(name);
            (void)value.ItemByPath(name);
        }
        ReadAll(value[i], depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TJson value;
    if (!value.TryParse(bytes))
        return 0;
    const QByteArray compact = value.ToUtf8();
    TJson again;
    Check(again.TryParse(compact));
    Check(again == value);
    Check(again.ToUtf8() == compact);

    TJson fromIndented;
    Check(fromIndented.TryParse(value.ToUtf8(true)));
    Check(fromIndented == value);
    TJson fromEscaped;
    Check(fromEscaped.TryParse(value.ToUtf8(false, true)));
    Check(fromEscaped == value);

    // A copy is deep and equal; changing it leaves the parsed tree alone.
    TJson copy = value;
    Check(copy == value);
    if (copy.IsContainer() && copy.Count() > 0) {
        copy.RemoveAt(0);
        Check(value.ToUtf8() == compact);
    }
    ReadAll(value, 0);
    (void)value.ItemByPath(QString::fromUtf8(bytes.left(64)));
    return 0;
}
