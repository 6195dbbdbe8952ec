#pragma once

#include <QString>
#include <QStringList>

// The calls that reach the fakes, in the order they arrive, one line each, such as
// "StartGrab(3,1,False)", "mem2.CurrentFrame=0", "Sleep(200)" or "MsgBox(エラー)".
class CallLog {
  public:
    void add(const QString& call) { calls_.append(call); }
    const QStringList& calls() const { return calls_; }
    void clear() { calls_.clear(); }
    // The calls that start with one of the prefixes, in order: a view on one component.
    QStringList only(const QStringList& prefixes) const;
    qsizetype count(const QString& call) const { return calls_.count(call); }
    qsizetype indexOf(const QString& call, qsizetype from = 0) const {
        return calls_.indexOf(call, from);
    }

  private:
    QStringList calls_;
};
