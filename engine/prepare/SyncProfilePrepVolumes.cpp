// The volumes of the two sides as a run starts: their labels for the run
// log, and whether they keep the owners and access lists that the profile
// may copy.
#include "base/KrutilsDrives.h"
#include "base/KrutilsPaths.h"
#include "engine/prepare/SyncProfilePrep.h"
#include "platform/ErrorCodes.h"
#include "profile/SyncFileStuffHelpers.h"

using namespace SyncProfilePrep;

namespace {

struct SideTexts {
    const char* Label;
    const char* Supports;
    const char* Name;    // in the failure line
    const char* Warning; // the side as a warning names it
};

const SideTexts LeftTexts{"Datenträgerbezeichnung linke Seite:                ",
                          "Linke Seite unterstützt Sicherheitseinstellungen:  ", "linke", "Die linke Seite"};
const SideTexts RightTexts{"Datenträgerbezeichnung rechte Seite:               ",
                           "Rechte Seite unterstützt Sicherheitseinstellungen: ", "rechte",
                           "Die rechte Seite"};

QByteArray errorText(std::uint32_t Code) {
    const QByteArray text = SyncFileStuff::WindowsErrorText(Code).trimmed();
    return text.isEmpty() ? "Fehler " + QByteArray::number(Code) : text;
}

} // namespace

void tSyncProfilePrep::ReadSideVolumes() {
    const bool copies = CopiesSecurity();
    SidesKeepAcls = true;
    for (const bool right : {false, true}) {
        const SideTexts& texts = right ? RightTexts : LeftTexts;
        bool& supports = right ? RightSupportsSecurity : LeftSupportsSecurity;
        supports = false;
        const QString& base = right ? RightPathExpanded : LeftPathExpanded;
        // What the side is when it keeps no security, for the warning.
        QByteArray kind = "unbekannter Datenträger", aclKind;
        if (base.isEmpty() || Krutils::IsRemoteURL(base)) {
            kind = "Server";
        } else {
            // The folders of a multi-folder profile may lie on several
            // volumes: the side keeps security only when all of them do.
            QStringList folders{base};
            if (!right && LeftPath == QLatin1String("*")) {
                const qsizetype half = BaseFolderItems.indexOf(QLatin1Char('/'));
                folders = *ParseFolderList(half < 0 ? BaseFolderItems : BaseFolderItems.left(half), false,
                                           true, false);
            }
            bool known = !folders.isEmpty(), all = known, acls = known;
            for (qsizetype i = 0; i < folders.size() && all; ++i) {
                Krutils::TVolumeProperties volume;
                if (!Krutils::GetVolumeProperties(folders.at(i), volume)) {
                    const std::uint32_t code = platform::lastError();
                    if (RunLogOn)
                        WriteLog(QByteArray("Die Datenträgereigenschaften für die ") + texts.Name +
                                 " Seite konnten nicht festgestellt werden: " + errorText(code));
                    known = all = acls = false;
                } else {
                    if (i == 0 && RunLogOn) WriteLog(texts.Label + volume.Label.toUtf8());
                    const QByteArray what = (volume.Network ? "Netzwerkpfad, Dateisystem " : "Dateisystem ") +
                                            volume.FileSystem.toUtf8();
                    if (!volume.KeepsOwners && !volume.KeepsSecurity) {
                        all = acls = false;
                        kind = what;
                    } else if (!volume.KeepsSecurity && acls) {
                        acls = false;
                        aclKind = what;
                    }
                }
            }
            supports = all;
            if (!acls) SidesKeepAcls = false;
            if (copies && known && RunLogOn) WriteLog(texts.Supports + QByteArray(supports ? "Ja" : "Nein"));
            // A side that keeps owners but no access lists still takes the
            // owners; the rights it cannot keep are named once.
            if (copies && supports && !acls && CopiesPermissions() && RunLogOn)
                WriteLog(QByteArray("WARNUNG: ") + texts.Warning + " (" + aclKind +
                         ") speichert keine Zugriffsrechte; sie werden in diesem Lauf nicht kopiert, Besitzer "
                         "und Gruppe schon.");
        }
        if (copies && !supports && RunLogOn)
            WriteLog(QByteArray("WARNUNG: ") + texts.Warning + " (" + kind +
                     ") speichert keine Besitzer und Zugriffsrechte; die Sicherheitseinstellungen werden in "
                     "diesem Lauf nicht kopiert.");
    }
}
