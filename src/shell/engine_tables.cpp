#include "shell/engine_tables.h"

namespace shell {

WebErrorStatus web_error_status_for_net_error(int net_error) {
  using S = WebErrorStatus;
  switch (net_error) {
    case -3:
      return S::OperationCanceled;  // ABORTED
    case -7:                        // TIMED_OUT
    case -118:
      return S::Timeout;  // CONNECTION_TIMED_OUT
    case -100:            // CONNECTION_CLOSED
    case -103:
      return S::ConnectionAborted;
    case -101:
      return S::ConnectionReset;
    case -102:  // CONNECTION_REFUSED
    case -104:  // CONNECTION_FAILED
    case -111:  // TUNNEL_CONNECTION_FAILED
    case -130:
      return S::CannotConnect;  // PROXY_CONNECTION_FAILED
    case -105:                  // NAME_NOT_RESOLVED
    case -137:
      return S::HostNameNotResolved;  // NAME_RESOLUTION_FAILED
    case -106:
      return S::Disconnected;  // INTERNET_DISCONNECTED
    case -107:                 // SSL_PROTOCOL_ERROR
    case -113:
      return S::CertificateIsInvalid;  // SSL_VERSION_OR_CIPHER_MISMATCH
    case -109:
      return S::ServerUnreachable;  // ADDRESS_UNREACHABLE
    case -110:                      // SSL_CLIENT_AUTH_CERT_NEEDED
    case -117:
      return S::ClientCertificateContainsErrors;  // BAD_SSL_CLIENT_AUTH_CERT
    case -127:
      return S::ValidProxyAuthenticationRequired;  // PROXY_AUTH_REQUESTED
    case -200:
      return S::CertificateCommonNameIsIncorrect;
    case -201:
      return S::CertificateExpired;  // CERT_DATE_INVALID
    case -206:
      return S::CertificateRevoked;
    case -310:  // TOO_MANY_REDIRECTS
    case -311:
      return S::RedirectFailed;  // UNSAFE_REDIRECT
    case -320:                   // INVALID_RESPONSE
    case -324:
      return S::ErrorHttpInvalidServerResponse;  // EMPTY_RESPONSE
    case -338:                                   // INVALID_AUTH_CREDENTIALS
    case -339:                                   // UNSUPPORTED_AUTH_SCHEME
    case -341:
      return S::ValidAuthenticationCredentialsRequired;  // MISSING_AUTH_CREDENTIALS
    default:
      break;
  }
  // The rest of the certificate range (-200 to -299): authority, contents, weak keys, ...
  if (net_error <= -200 && net_error >= -299) return S::CertificateIsInvalid;
  return S::UnexpectedError;
}

std::vector<PermissionKind> permission_kinds_for_feature(EngineFeature feature) {
  using K = PermissionKind;
  switch (feature) {
    case EngineFeature::Notifications:
      return {K::Notifications};
    case EngineFeature::Geolocation:
      return {K::Geolocation};
    case EngineFeature::MediaAudioCapture:
      return {K::Microphone};
    case EngineFeature::MediaVideoCapture:
      return {K::Camera};
    case EngineFeature::MediaAudioVideoCapture:
      return {K::Microphone, K::Camera};
    // Pointer lock and screen capture have no kind of their own.
    case EngineFeature::MouseLock:
    case EngineFeature::DesktopVideoCapture:
    case EngineFeature::DesktopAudioVideoCapture:
      return {K::UnknownPermission};
  }
  return {K::UnknownPermission};
}

}  // namespace shell
