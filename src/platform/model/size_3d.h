// size_3d.h — the size of a parcel, and the criteria of a search for orders by receiver.
#pragma once

#include "runtime/date_time.h"

#include <QString>

#include <cmath>

struct TSize3D {
    double FVolume = 0;
    double Long = 0;
    double Width = 0;
    double Height = 0;

    static TSize3D Create(double aLong, double width, double height) { return TSize3D{0, aLong, width, height}; }
    // The set volume, else the product of the three sizes.
    double GetVolume() const { return IsZero(FVolume) ? Width * Height * Long : FVolume; }
    // True when any of the three sizes is zero.
    bool IsEmpty() const { return IsZero(Width) || IsZero(Height) || IsZero(Long); }
    void SetVolume(double value) { FVolume = value; }

    static bool IsZero(double v) { return std::fabs(v) <= 1e-12; }
};

struct TReceiverSearch {
    TDateTime StartCreateTime;
    TDateTime StopCreateTime;
    QString BuyerNick;
    QString Name;
    QString Mobile;
    QString Phone;

    static TReceiverSearch Create(const TDateTime &startTime, const TDateTime &stopTime, const QString &recvName,
                                  const QString &recvMobile, const QString &recvPhone, const QString &buyerNick)
    {
        return TReceiverSearch{startTime, stopTime, buyerNick, recvName, recvMobile, recvPhone};
    }
};
