/*
 * Builds the errors that carry a number and a description for the operator, and turns any standard
 * exception into text.
 */
#include "toolkit/RaisedError.h"

#include <new>
#include <utility>

// The text for what() is made from the member, as the parameter has been moved from; description_
// must therefore be declared before what_.
RaisedError::RaisedError(qint32 number, QString description)
    : number_(number), description_(std::move(description)), what_(description_.toUtf8()) {}

QString descriptionOf(const std::exception& failure) {
    // Tested first, since what() of these errors is UTF-8 and the last line reads local 8-bit
    // text.
    if (const auto* raised = dynamic_cast<const RaisedError*>(&failure)) {
        return raised->description();
    }
    if (dynamic_cast<const std::bad_alloc*>(&failure)) {
        return QStringLiteral("メモリが足りません。");
    }
    return QString::fromLocal8Bit(failure.what());
}

ConversionError::ConversionError(const QString& text)
    : RaisedError(kNumber,
                  QStringLiteral("型が一致しません。(\"%1\" は整数に変換できません)").arg(text)) {}

OutOfRangeError::OutOfRangeError(qint64 index, qint64 low, qint64 high)
    : RaisedError(kNumber,
                  QStringLiteral("インデックスが有効範囲にありません。(%1 は %2 から %3 の外です)")
                      .arg(index)
                      .arg(low)
                      .arg(high)) {}

MissingObjectError::MissingObjectError(const QString& what)
    : RaisedError(kNumber, QStringLiteral("オブジェクトがありません。(%1)").arg(what)) {}
