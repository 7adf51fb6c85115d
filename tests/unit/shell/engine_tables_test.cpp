/*
 * Checks two lookup tables. One maps engine network error codes to a WebErrorStatus; the other
 * maps engine features to the permission kinds to ask for. Codes and features the tables do not
 * know fall back to UnexpectedError and UnknownPermission.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/engine_tables.h"

namespace shell {
namespace {

TEST(NetErrorTable, EachNetworkFailureGetsItsStatus) {
  using S = WebErrorStatus;
  struct Case {
    int net_error;
    S status;
  };
  // Within -299 to -200, the codes -200, -201 and -206 have their own statuses and the rest read
  // as an invalid certificate. The neighbours -199 and -300, zero and a positive status all fall
  // through to UnexpectedError.
  const std::vector<Case> cases = {
      {-105, S::HostNameNotResolved},
      {-137, S::HostNameNotResolved},  // the resolver itself failed
      {-104, S::CannotConnect},
      {-111, S::CannotConnect},  // the proxy's tunnel
      {-130, S::CannotConnect},  // the proxy
      {-102, S::CannotConnect},
      {-7, S::Timeout},
      {-118, S::Timeout},
      {-3, S::OperationCanceled},
      {-200, S::CertificateCommonNameIsIncorrect},
      {-201, S::CertificateExpired},
      {-202, S::CertificateIsInvalid},  // unknown authority
      {-203, S::CertificateIsInvalid},
      {-207, S::CertificateIsInvalid},
      {-299, S::CertificateIsInvalid},
      {-206, S::CertificateRevoked},
      {-110, S::ClientCertificateContainsErrors},
      {-117, S::ClientCertificateContainsErrors},
      {-107, S::CertificateIsInvalid},  // the handshake itself
      {-113, S::CertificateIsInvalid},
      {-106, S::Disconnected},
      {-101, S::ConnectionReset},
      {-100, S::ConnectionAborted},
      {-103, S::ConnectionAborted},
      {-109, S::ServerUnreachable},
      {-320, S::ErrorHttpInvalidServerResponse},
      {-324, S::ErrorHttpInvalidServerResponse},
      {-310, S::RedirectFailed},
      {-311, S::RedirectFailed},
      {-127, S::ValidProxyAuthenticationRequired},
      {-338, S::ValidAuthenticationCredentialsRequired},
      {-341, S::ValidAuthenticationCredentialsRequired},
      // Everything else, including the neighbours of the certificate range.
      {-2, S::UnexpectedError},
      {-199, S::UnexpectedError},
      {-300, S::UnexpectedError},
      {0, S::UnexpectedError},
      {404, S::UnexpectedError},
  };
  for (const Case& c : cases) EXPECT_EQ(web_error_status_for_net_error(c.net_error), c.status) << c.net_error;
}

TEST(FeatureTable, EachFeatureAsksForItsKinds) {
  using K = PermissionKind;
  using F = EngineFeature;
  struct Case {
    F feature;
    std::vector<K> kinds;
  };
  // Combined capture yields Microphone, then Camera. The vector comparison checks order, so that
  // order is part of what is tested. The cast to 99 shows that a value outside the known features
  // still maps to a kind.
  const std::vector<Case> cases = {
      {F::Notifications, {K::Notifications}},
      {F::Geolocation, {K::Geolocation}},
      {F::MediaAudioCapture, {K::Microphone}},
      {F::MediaVideoCapture, {K::Camera}},
      {F::MediaAudioVideoCapture, {K::Microphone, K::Camera}},
      {F::MouseLock, {K::UnknownPermission}},
      {F::DesktopVideoCapture, {K::UnknownPermission}},
      {F::DesktopAudioVideoCapture, {K::UnknownPermission}},
      {static_cast<F>(99), {K::UnknownPermission}},  // a feature of a later engine
  };
  for (const Case& c : cases) {
    EXPECT_EQ(permission_kinds_for_feature(c.feature), c.kinds) << static_cast<int>(c.feature);
  }
}

}  // namespace
}  // namespace shell
