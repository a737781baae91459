#pragma once
// The progress of runs without a window, on standard error: on a terminal
// one line rewritten in place, otherwise plain lines, at most a few per
// second and only when the text changed. Messages and the result of each
// run are whole lines. Standard output stays free for what a user asked for.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class TTerminalProgress {
public:
    using TSink = std::function<void(const QByteArray& Bytes)>;
    using TClock = std::function<double()>;

    // Terminal: rewrite one line in place, fitted to Columns (0: 80).
    TTerminalProgress(TSink Sink, bool Terminal, int Columns, TClock Clock);
    // Standard error as it is (terminal or not).
    static std::unique_ptr<TTerminalProgress> ForStandardError();

    // Seconds between two lines: on a terminal and otherwise.
    double TerminalInterval = 0.1;
    double LineInterval = 0.5;

    void BeginRun(const QString& ProfileName);
    // The step of the preparation ("Einlesen ... 120 Einträge").
    void SetPhase(const QString& Text);
    // What the copy does now ("Kopiere a/b.txt").
    void SetAction(const QString& Text);
    void SetFileNumber(const QString& Text);
    void SetBytes(const QString& Text);
    void SetTime(const QString& Text);
    // A line that stays (an error, a warning); the progress line follows it.
    void Message(const QString& Line);
    // The progress line goes; Summary lines stay.
    void EndRun(const QStringList& Summary);

    // The progress line as it would be shown now (without fitting).
    QString CurrentLine() const;

private:
    void set(QString& Field, const QString& Text);
    void update(bool Force);
    // What takes the progress line off the screen (nothing when none shows).
    QByteArray clearLine();
    QString fitted(const QString& Line) const;

    mutable std::mutex Mutex;
    TSink Sink;
    bool Terminal;
    int Columns;
    TClock Clock;
    QString Profile, Phase, Action, FileNumber, Bytes, Time;
    QString Shown;
    double LastShown = -1;
    bool LineOnScreen = false;
};
