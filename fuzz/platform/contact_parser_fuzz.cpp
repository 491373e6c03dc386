// contact_parser_fuzz — pasted contact text of any shape must parse without a fault.
#include "fuzz_tree.h"

#include "platform/areas/contact_data.h"
#include "platform/areas/contact_parser.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    InstallFuzzTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzText(data, size);
    TContactData contact;
    contact.Decode(text);
    // The split form is built from the parsed address; its detail is a part of that address.
    const TSplitAddress *split = contact.AddressEx();
    if (split->Detail().size() > contact.Address().size())
        std::abort();
    (void)contact.ToString(QStringLiteral("收件人"));
    (void)TContactParser::IsMobile(text);
    (void)TContactParser::IsFixedLine(text);
    (void)TContactParser::IsNumberGroup(text);
    (void)TContactParser::IsSurname(text);
    (void)TContactParser::RemovePunctuation(text);
    return 0;
}
