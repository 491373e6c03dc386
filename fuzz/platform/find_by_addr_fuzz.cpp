// find_by_addr_fuzz — any address text must resolve (or not) without a fault, and the results keep
// their promises: one score for all, an area for each, a detail without white space.
#include "fuzz_tree.h"

#include "platform/areas/area_item.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    InstallFuzzTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzText(data, size);
    const TAreaLookupResults results = TAreaItem::FindByAddr(text);
    for (const TAreaLookupResult &r : results) {
        if (!r.Item || r.Score != results.front().Score || r.DetailAddr.size() > text.size())
            std::abort();
        for (QChar c : r.DetailAddr)
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c.unicode() == 0xA0 || c.unicode() == 0x3000)
                std::abort();
        (void)TAreaItem::TrimAddress(text, r.GetProvince(), r.GetCity(), r.GetCounty(), r.GetTownship(), QString(),
                                     true, 0);
        (void)r.Item->ToString();
    }
    const IAreaItemPtr root = AreaRoot();
    (void)root->ByName(text);
    (void)root->ByCode(text);
    (void)TAreaItem::TrimArea(text, true);
    (void)TAreaItem::IsAreaName(text);
    (void)TAreaItem::Merge(text, text.left(3), text.right(3), QString(), QString(), text, (size & 1) != 0);
    return 0;
}
