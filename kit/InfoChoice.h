#pragma once
// The choice asked before a file is overwritten or deleted: the choices, the
// source and destination file with size and date, and the check box
// "Diesen Warnungstyp im Profil abschalten", which always answers the last
// choice. 1-based answer; 0 when cancelled or when nothing can be shown.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

class TFInfoChoice {
public:
    QString Message;
    QList<QString> Choices;
    int Selected = -1;
    // The check box; ticking it selects the last choice, selecting any other
    // choice unticks it.
    bool SkipFuture = false;

    // What the file part shows ("Quelldatei", "Zieldatei" or "Datei").
    QString SourceFileHeading, SourceFilename, SourceSize, SourceDate;
    QString DestFileHeading, DestFilename, DestSize, DestDate;

    std::int32_t Choose(const QByteArray& Message, const QList<QByteArray>& Choices,
                        const QString& SourceName, const QString& DestName, const QString& SourceSize,
                        const QString& DestSize, const QString& SourceDate, const QString& DestDate,
                        std::int32_t Default);

    // What the window's controls do.
    void Select(int Index);
    void SetSkipFuture(bool Ticked);
};

namespace InfoChoice {

inline constexpr char SkipFutureCaption[] = "Diesen Warnungstyp im Profil abschalten";
inline constexpr char SourceFileHeading[] = "Quelldatei";
inline constexpr char DestFileHeading[] = "Zieldatei";
inline constexpr char OnlyFileHeading[] = "Datei";

// The shared window, created on first use and reused.
TFInfoChoice* InfoChoiceForm();

} // namespace InfoChoice
