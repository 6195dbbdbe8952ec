/*
 * Builds the texts, icons, buttons and titles of the message boxes as plain Message values;
 * showing them is left to a Prompter. Many go through errorBox, which fixes the warning icon, the
 * single OK button and the Japanese error title, while the others spell out their own. Message
 * compares all its fields, so a changed icon or title makes a box unequal just as a changed text
 * does.
 */
#include "toolkit/Messages.h"

#include "toolkit/Conversions.h"
#include "toolkit/RaisedError.h"

namespace Messages {

namespace {
const QString kTitleError = QStringLiteral("エラー");
const QString kTitleErrorLatin = QStringLiteral("Error");

Message errorBox(const QString& text) {
    return {text, MsgIcon::Warning, MsgButtons::Ok, kTitleError};
}

// Number 2 with the description "X" gives "2 : X".
QString failureText(const RaisedError& failure) {
    return Conv::decimalText(failure.number()) + QStringLiteral(" : ") + failure.description();
}
}  // namespace

Message openFailed(qint32 errorCode) {
    return errorBox(QStringLiteral("ビデオデバイスのオープンに失敗しました｡ (") +
                    Conv::decimalText(errorCode) + QStringLiteral(")"));
}

Message notHld42() {
    return errorBox(
        QStringLiteral("HLD42しか対応しておりません。キャプチャボードをクローズします"));
}

Message noConfFileChosen() {
    return errorBox(QStringLiteral("ビデオ設定ファイルが選択されていません"));
}

Message confFileSystemFailure(const RaisedError& failure) {
    return errorBox(failureText(failure));
}

Message noFileName() {
    return errorBox(QStringLiteral("ファイル名を入力してください"));
}

// The empty title makes QtPrompter show the application's name instead.
Message saveFileSystemFailure(const RaisedError& failure) {
    return {failureText(failure), MsgIcon::None, MsgButtons::Ok, QString()};
}

Message allSlotsTaken() {
    // The limit of 16 is written into the text, so a change in the number of slots must be
    // repeated here.
    return {QStringLiteral("このアプリケーションでは、最大16個までしか、メモリをロックできません"),
            MsgIcon::None, MsgButtons::Ok, QString()};
}

Message lockFailed(const QString& description, qint32 errorCode) {
    return {description + QStringLiteral(", ErrCode=") + Conv::decimalText(errorCode),
            MsgIcon::None, MsgButtons::Ok, QString()};
}

// The one box here with a Cancel button, so the caller has to look at the answer.
Message unlockQuestion(qint32 handle) {
    return {QStringLiteral("Handle=") + Conv::decimalText(handle) +
                QStringLiteral("を、アンロックしますか？"),
            MsgIcon::None, MsgButtons::OkCancel, QStringLiteral("確認")};
}

Message noImageSelected() {
    return errorBox(QStringLiteral("画像が指定されていません。"));
}

Message oneShotFailed() {
    return errorBox(
        QStringLiteral("画像がLockされていないか、もしくは、画像取り込みに失敗しました。"));
}

Message notLocked() {
    return errorBox(QStringLiteral("画像がLockされていません"));
}

Message grabFailed(qint32 errorCode) {
    return {
        QStringLiteral("取り込みエラーが発生しました : ErrorCode=") + Conv::decimalText(errorCode),
        MsgIcon::Warning, MsgButtons::Ok, kTitleErrorLatin};
}

std::optional<Message> deviceDetail(const RaisedError& failure) {
    constexpr qint32 kFirstCameraCode = 100;
    // Code 99 gives no box and code 100 gives one, provided there is a description; without it the
    // box would say nothing beyond the code.
    if (failure.number() < kFirstCameraCode || failure.description().isEmpty()) {
        return std::nullopt;
    }
    return errorBox(failure.description() + QStringLiteral(" (ErrorCode=") +
                    Conv::decimalText(failure.number()) + QStringLiteral(")"));
}

Message framesMissed(qint64 captured, qint64 incomplete, qint64 lost) {
    // With 95 captured, 3 incomplete and 2 lost, the text reports 5 of 100 frames missed, then the
    // 3 and the 2.
    return {QStringLiteral("%1 枚中 %2 枚の画像が取り込めませんでした (不完全 %3 枚、欠落 %4 枚)")
                .arg(captured + incomplete + lost)
                .arg(incomplete + lost)
                .arg(incomplete)
                .arg(lost),
            MsgIcon::Warning, MsgButtons::Ok, QStringLiteral("取り込み")};
}

// The number is left out; the operator sees the description alone.
Message settingFailed(const RaisedError& failure) {
    return errorBox(failure.description());
}

Message serialFailed(qint32 errorCode) {
    return {QStringLiteral("SIOエラーが発生しました : ErrorCode=") + Conv::decimalText(errorCode),
            MsgIcon::Warning, MsgButtons::Ok, kTitleErrorLatin};
}

Message saveFailed() {
    return {QStringLiteral("保存に失敗しました"), MsgIcon::Warning, MsgButtons::Ok,
            QStringLiteral("保存失敗")};
}

// The reason is appended rather than put in with arg(), so a '%' in it stays as it is.
Message recordingFailed(const QString& reason) {
    return errorBox(QStringLiteral("記録できませんでした : ") + reason);
}

Message recordingWhileRunning() {
    return errorBox(QStringLiteral("連続取り込み中は記録を開始できません"));
}

Message noRecordingFile() {
    return errorBox(QStringLiteral("記録するファイルを指定してください"));
}

}  // namespace Messages
