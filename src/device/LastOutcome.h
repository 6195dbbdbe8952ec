#pragma once

#include "device/ErrorCodes.h"
#include "device/ZelError.h"

#include <type_traits>

// The outcome of a board's last operation, the code GetLastError reports: an operation run
// through recorded() leaves kNone when it returns and its ZelError's code when it raises; the
// error goes on to the caller.
class LastOutcome {
  public:
    template <class Body>
    auto recorded(Body&& body) -> decltype(body()) {
        try {
            if constexpr (std::is_void_v<decltype(body())>) {
                body();
                code_ = ZelCode::kNone;
            } else {
                auto result = body();
                code_ = ZelCode::kNone;
                return result;
            }
        } catch (const ZelError& error) {
            code_ = error.code();
            throw;
        }
    }

    qint32 code() const { return code_; }

  private:
    qint32 code_ = ZelCode::kNone;
};
