// wav_api.h — the shipping pages' sounds: "Sound/<name>.wav" beside the program, else the built-in tone of
// that name; a machine without audio plays nothing and goes on.
#pragma once

#include <QString>

enum class TPlayKindEnum { TongBuPlay, YiBuPlay };

class TWavApi {
public:
    // TongBuPlay waits until the sound has ended (at most a few seconds); YiBuPlay returns at once.
    static void Play(const QString &name, TPlayKindEnum kind = TPlayKindEnum::YiBuPlay);
    // The file or resource a name plays; empty for a name without either.
    static QString Source(const QString &name);
};
