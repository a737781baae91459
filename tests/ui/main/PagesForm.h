#pragma once
// What the profile pages' tests share: dates written as calendar values,
// and a profile in the form the pages would have saved it (the values a
// show and take bring back unchanged).
#include "base/KrutilsDates.h"
#include "profile/SyncProfileBaseClass.h"

#include <QDate>
#include <QTime>

namespace pagesform {

inline TDateTime at(int Y, int M, int D, int H = 0, int Min = 0) {
    return Krutils::EncodeDateTime(QDate(Y, M, D), QTime(H, Min));
}

inline void PagesForm(tSyncProfileBase& P) {
    P.LeftPath = QStringLiteral("/data/left");
    P.RightPath = QStringLiteral("/backup/right");
    P.LeftToRight = true;
    P.IncludeSubfolders = true;
    P.NextRun = P.ScheduleStart = at(2026, 3, 12, 8, 0);
    P.MinDate = at(2020, 1, 1);
    P.MaxDate = at(2030, 12, 31) + 0.99999;
    P.MovedFileMode = 0;
    P.VersionsFolder = QStringLiteral("Older");
}

} // namespace pagesform
