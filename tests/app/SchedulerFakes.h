/*
 * The vector index serves as the row number, so tests fill and check the fields directly while the
 * scheduling code goes through the virtual methods.
 */
#pragma once
// A table of scheduled profiles in memory, standing in for the scheduler's,
// and a clock the test moves by hand.
#include "app/SchedulerRows.h"

#include <QByteArray>
#include <vector>

namespace apptest {

struct FakeRow {
    QByteArray name;
    TDateTime nextRun = 0;
    QByteArray status;
    TDateTime statusTime = 0;
    bool running = false;
};

class FakeRows : public SchedulerRows::TProfileRows {
public:
    std::vector<FakeRow> rows;

    void add(const QByteArray& Name, TDateTime NextRun = 0) { rows.push_back({Name, NextRun, {}, 0, false}); }
    // The comparison minds case, and of two rows with the same name the first is found.
    int FindRow(const QByteArray& Name) const override {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == Name) return int(i);
        return -1;
    }
    int RowCount() const override { return int(rows.size()); }
    QByteArray Name(int Row) const override { return rows.at(size_t(Row)).name; }
    TDateTime NextRun(int Row) const override { return rows.at(size_t(Row)).nextRun; }
    void SetNextRun(int Row, TDateTime When) override { rows.at(size_t(Row)).nextRun = When; }
    QByteArray Status(int Row) const override { return rows.at(size_t(Row)).status; }
    void SetStatus(int Row, const QByteArray& Text, TDateTime When) override {
        rows.at(size_t(Row)).status = Text;
        rows.at(size_t(Row)).statusTime = When;
    }
    bool Running(int Row) const override { return rows.at(size_t(Row)).running; }
    void SetRunning(int Row, bool Value) override { rows.at(size_t(Row)).running = Value; }
    // The name must exist: -1 becomes a huge index, and at() throws std::out_of_range.
    FakeRow& row(const QByteArray& Name) { return rows.at(size_t(FindRow(Name))); }
};

// 2026-03-02 10:00 as a TDateTime, moved in seconds.
struct FakeClock {
    // The whole part counts days and the fraction is the time of day, 10/24 for ten o'clock.
    // advance(3600) therefore adds 1/24.
    TDateTime now = 46083.0 + 10.0 / 24;
    void advance(double Seconds) { now += Seconds / 86400.0; }
};

} // namespace apptest
