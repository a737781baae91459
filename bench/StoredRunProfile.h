// A profile stored for the whole-program benchmarks, which run it through
// TallowmereDE /RUNX= /S: one way with exact mirroring, or both ways with
// SmartTracking and deletions carried over.
#pragma once

#include "profile/InternetProtocolSettings.h"

#include <QByteArray>
#include <QString>

namespace bench {

// Stores the profile Name in the INI file Ini; false (and a line on stderr)
// when the store refuses it. Two-way profiles keep deleted files in
// DeletedFiles/L and DeletedFiles/R.
bool storeRunProfile(const QString& Ini, const QByteArray& Name, const QString& Left, const QString& Right,
                     bool TwoWay, const QString& DeletedFiles = {});

// Stores the profile Name with a remote side: the URL Url with Settings on
// the right, Local on the left, mirrored exactly one way: up to the server,
// or with Down from the server into Local.
bool storeRemoteProfile(const QString& Ini, const QByteArray& Name, const QString& Local, const QString& Url,
                        const TInternetProtocolSettings& Settings, bool Down);

// Writes a program setting (section Main) into the INI file Ini, which the
// runs read their settings from; false when the store refuses it.
bool storeProgramSetting(const QString& Ini, const QByteArray& Key, const QByteArray& Value);

} // namespace bench
