#pragma once
// The consent notice's text: who the user agrees with, when the host names a partner.

#include "KestrovanLive/shared/KestrovanConfig.h"

#include <string>

namespace kestrovan {

/// `partnerName` (empty when absent) without the white space at either end that is not a
/// line break.
std::string noticePartnerName(const KestrovanConfig& config);

/// With a partner name: the text of "consent_notice" with every "{0}" replaced by the name
/// (literally); without one, the text of "consent_notice_generic".
std::string consentNoticeText(const KestrovanConfig& config);

}  // namespace kestrovan
