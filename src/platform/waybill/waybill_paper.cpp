/*
 * Holds the standard waybill papers and finds one by exact size or by name. Both searches go
 * through the one shared list in order and return its own objects, so equal lookups give the same
 * pointer.
 */
#include "platform/waybill/waybill_paper.h"

TBaseWaybillPaper::TBaseWaybillPaper(const QString &name, qint32 width, qint32 height)
    : FName(name), FWidth(width), FHeight(height)
{
}

const TWaybillPapers &TBaseWaybillPaper::GetPapers()
{
    // The Pinduoduo postal parcel paper (76 x 100) took the slot of the older 75 x 100 "邮政小包" paper,
    // which is therefore not offered.
    static const TWaybillPapers papers{
        std::make_shared<TBaseWaybillPaper>(QStringLiteral("二/三联单"), 100, 180),
        std::make_shared<TBaseWaybillPaper>(QStringLiteral("一联单"), 76, 130),
        std::make_shared<TBaseWaybillPaper>(QStringLiteral("京东"), 100, 113),
        std::make_shared<TBaseWaybillPaper>(QStringLiteral("拼多多邮政小包"), 76, 100),
        std::make_shared<TBaseWaybillPaper>(QStringLiteral("顺丰无界"), 100, 150),
        std::make_shared<TBaseWaybillPaper>(QStringLiteral("顺丰10x21"), 100, 210),
    };
    // The reference stays valid because the list is a function static, built on the first call.
    return papers;
}

IWaybillPaperPtr TBaseWaybillPaper::FindPaper(qint32 width, qint32 height)
{
    // Orientation counts and there is no tolerance: 100 x 180 finds the first paper, 180 x 100
    // gives nullptr.
    for (const IWaybillPaperPtr &paper : GetPapers())
        if (paper->GetWidth() == width && paper->GetHeight() == height)
            return paper;
    return nullptr;
}

IWaybillPaperPtr TBaseWaybillPaper::FindPaper(const QString &name)
{
    for (const IWaybillPaperPtr &paper : GetPapers())
        if (paper->GetName().compare(name, Qt::CaseInsensitive) == 0)
            return paper;
    return nullptr;
}
