#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// A failure that travels to the error path of the handler that is running. Every failure the
// tool reports carries a number and a description text; device failures add nothing else.
class RaisedError : public std::exception {
  public:
    RaisedError(qint32 number, QString description);

    qint32 number() const noexcept { return number_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

  private:
    qint32 number_;
    QString description_;
    QByteArray what_;
};

// The description text of any failure: a RaisedError's own, else what the library says.
QString descriptionOf(const std::exception& failure);

// A text that is not a number, or a number outside the 32-bit range.
class ConversionError : public RaisedError {
  public:
    static constexpr qint32 kNumber = 13;
    explicit ConversionError(const QString& text);
};

// An index outside a table's declared range.
class OutOfRangeError : public RaisedError {
  public:
    static constexpr qint32 kNumber = 9;
    OutOfRangeError(qint64 index, qint64 low, qint64 high);
};

// An object that is not there, such as the selected row of a list with no selection.
class MissingObjectError : public RaisedError {
  public:
    static constexpr qint32 kNumber = 91;
    explicit MissingObjectError(const QString& what);
};
