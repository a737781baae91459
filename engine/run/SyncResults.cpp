/*
 * Collects the timing of single files and turns the counters and totals of a run into a German
 * text report. Timings go through RecordFileTiming, which keeps running extremes and sums;
 * averages are worked out only when GetSummaryText builds the text. The other counters are public
 * fields that the summary just reads. FTP restarts are counted outside the object in one
 * program-wide atomic, which constructing or resetting a tSyncResults sets back to zero.
 */
#include "engine/run/SyncResults.h"

#include "base/SysUtilsW.h"
#include "profile/SyncFileStuffHelpers.h"

std::atomic<std::int32_t> FtpRestartAttempts{0};

namespace {

QByteArray size(std::int64_t Bytes) {
    return SyncFileStuff::FormatSizeShort(QStringLiteral(" "), Bytes).toUtf8();
}

QByteArray num(double Value) {
    return SysUtilsW::FloatToStrLocal(Value, 0, 1).trimmed();
}

// "Links hinzugefügt: n (bytes)" or, when destination bytes were counted,
// "(bytes / destination bytes)".
QByteArray addedLine(const char* Label, std::int32_t Files, std::int64_t Bytes, std::int64_t DestBytes) {
    QByteArray line = QByteArray(Label) + QByteArray::number(Files) + " (" + size(Bytes);
    if (DestBytes != 0) line += " / " + size(DestBytes);
    return line + ")\r\n";
}

} // namespace

tSyncResults::tSyncResults() {
    // Default construction has this effect beyond the object, so even a short-lived second
    // instance clears the count of the active run. Copying an existing object leaves it alone.
    FtpRestartAttempts = 0;
}

// Assigns a fresh object, so a new field is covered as long as it has a default initialiser. The
// temporary's constructor is what clears the restart counter.
void tSyncResults::Reset() {
    *this = tSyncResults();
}

QByteArray tSyncResults::GetSummaryText() const {
    QByteArray t;
    if (FilesAddedLeft > 0)
        t += addedLine("Links hinzugefügt: ", FilesAddedLeft, BytesAddedLeft, DestBytesLeft);
    if (FilesAddedRight > 0)
        t += addedLine("Rechts hinzugefügt: ", FilesAddedRight, BytesAddedRight, DestBytesRight);
    const auto countLine = [&t](const char* Label, std::int32_t N) {
        if (N != 0) t += QByteArray(Label) + QByteArray::number(N) + "\r\n";
    };
    const auto bytesLine = [&t](const char* Label, std::int32_t N, std::int64_t Bytes) {
        if (N != 0) t += QByteArray(Label) + QByteArray::number(N) + " (" + size(Bytes) + ")\r\n";
    };
    bytesLine("Links verschoben: ", FilesMovedLeft, BytesMovedLeft);
    bytesLine("Rechts verschoben: ", FilesMovedRight, BytesMovedRight);
    bytesLine("Links gelöscht: ", FilesDeletedLeft, BytesDeletedLeft);
    bytesLine("Rechts gelöscht: ", FilesDeletedRight, BytesDeletedRight);
    countLine("Links umbenannt: ", NameChangesLeft);
    countLine("Rechts umbenannt: ", NameChangesRight);
    countLine("Links erstellte Ordner: ", FoldersCreatedLeft);
    countLine("Rechts erstellte Ordner: ", FoldersCreatedRight);
    countLine("Links entfernte Ordner: ", FoldersRemovedLeft);
    countLine("Rechts entfernte Ordner: ", FoldersRemovedRight);
    countLine("Besitzer/Rechte aktualisiert: ", SecurityUpdates);
    if (FilesWithErrors > 0) t += "Fehler bei " + QByteArray::number(FilesWithErrors) + " Dateien.\r\n";
    if (FilesReplacedRight > 0)
        t += "Rechts ersetzte Dateien: " + QByteArray::number(FilesReplacedRight) + "\r\n";
    if (FilesReplacedLeft > 0)
        t += "Links ersetzte Dateien: " + QByteArray::number(FilesReplacedLeft) + "\r\n";
    if (Conflicts > 0) t += "Konflikte bei Dateien: " + QByteArray::number(Conflicts) + "\r\n";
    // Added unconditionally, so the text is not empty even when every counter is zero.
    t += "\r\n";
    if (PartialSavingsTotal() > 0 || PartialTransferTotal() > 0) {
        t += "Durch partielles Kopieren gesparter Transferumfang: " + size(PartialSavingsTotal()) + "\r\n";
        t += "Verbleibender tatsächlicher Transfer              : " + size(PartialTransferTotal()) + "\r\n";
        t += "\r\n";
    }
    if (TotalCopyTime > 0 && FilesTimed > 0)
        t += "Durchschnittszeit pro Datei    : " + num(TotalCopyTime / double(FilesTimed)) + " s\r\n";
    // Still at the start value means no file was timed, and the line is left out.
    if (ShortestCopyTime < Unmeasured)
        t += "Kürzeste Kopierzeit einer Datei: " + num(ShortestCopyTime) + " s\r\n";
    if (LongestCopyTime > 0) t += "Längste Kopierzeit einer Datei : " + num(LongestCopyTime) + " s\r\n";
    // Both checks matter: the time is the divisor. For example, 10240 bytes in 2 s give 10240 / 2
    // / 1024 = 5 kB/sec.
    if (BytesTimed > 0 && TotalCopyTime > 0)
        t += "\r\nDurchschnittliche Transferrate : " + num(double(BytesTimed) / TotalCopyTime / 1024) +
             " kB/sec\r\n";
    bool rates = false;
    if (SlowestRate < Unmeasured) {
        t += "Langsamste Transferrate        : " + num(SlowestRate / 1024) + " kB/sec\r\n";
        rates = true;
    }
    if (FastestRate > 0) {
        t += "Schnellste Transferrate        : " + num(FastestRate / 1024) + " kB/sec\r\n";
        rates = true;
    }
    if (rates)
        t += "Für die schnellste/langsamste Transferrate wurden nur Dateien ab 1kb berücksichtigt.\r\n";
    // Loaded once, so the number tested is the number printed even if a transfer raises the
    // counter meanwhile. This last line has no line end.
    if (const std::int32_t restarts = FtpRestartAttempts.load(); restarts > 0)
        t += "\r\nFTP-Neustartversuche           : " + QByteArray::number(restarts);
    return t;
}

void tSyncResults::RecordFileTiming(double Seconds, bool Copied, std::int64_t Size) {
    // Written as a negation so that NaN is turned away along with zero and negative times; the
    // division below relies on it.
    if (!(Seconds > 0)) return;
    // Rates are kept in bytes per second: 2048 bytes in 0.5 s give 4096, shown as 4 kB/sec.
    if (Copied && Size >= 1024) {
        const double rate = double(Size) / Seconds;
        if (rate < SlowestRate) SlowestRate = rate;
        if (rate > FastestRate) FastestRate = rate;
    }
    if (Seconds < ShortestCopyTime) ShortestCopyTime = Seconds;
    if (Seconds > LongestCopyTime) LongestCopyTime = Seconds;
    // Bytes count only for copied files, while time and file count include the others too, so
    // their seconds lower the average rate.
    if (Copied) BytesTimed += Size;
    TotalCopyTime += Seconds;
    ++FilesTimed;
}
