// The publisher check on Windows: WinVerifyTrust's Authenticode verdict, then the signer certificate's name.
#include "platform/trust.h"

#include "platform/win32/text.h"

#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>

namespace morvel::platform {
namespace {

std::string Code(LONG status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// What a failed verdict means, in the words the log and the user see.
std::string Verdict(LONG status) {
    switch (status) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN:
        return "the installer has no signature";
    case TRUST_E_BAD_DIGEST:
    case TRUST_E_CERT_SIGNATURE:
        return "the installer does not match its signature";
    case CERT_E_REVOKED:
    case CRYPT_E_REVOKED:
        return "the installer's signing certificate is revoked";
    case CRYPT_E_NO_REVOCATION_CHECK:
    case CRYPT_E_REVOCATION_OFFLINE:
        return "the revocation of the installer's signing certificate could not be checked";
    case CERT_E_EXPIRED:
        return "the installer's signing certificate has expired";
    case TRUST_E_EXPLICIT_DISTRUST:
    case TRUST_E_SUBJECT_NOT_TRUSTED:
    case CRYPT_E_SECURITY_SETTINGS:
        return "the installer's signature is distrusted on this system";
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_UNTRUSTEDTESTROOT:
    case CERT_E_CHAINING:
        return "the installer's signature does not lead to a trusted root";
    default:
        // A plain system error (a missing file, say), bare or as an HRESULT: not a verdict on the signature.
        if ((status > 0 && status <= 0xFFFF) || HRESULT_FACILITY(status) == FACILITY_WIN32) {
            return "the installer cannot be read (" + Code(status) + ")";
        }
        return "the installer's signature is not trusted (" + Code(status) + ")";
    }
}

// The subject name of the first signer's own certificate, from the state a successful verdict leaves.
bool SignerName(HANDLE state, std::wstring& name) {
    CRYPT_PROVIDER_DATA* data = ::WTHelperProvDataFromStateData(state);
    CRYPT_PROVIDER_SGNR* signer = data != nullptr ? ::WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* cert = signer != nullptr ? ::WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (cert == nullptr || cert->pCert == nullptr) {
        return false;
    }
    const DWORD length = ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
    if (length <= 1) {
        return false;
    }
    name.assign(length, L'\0');
    ::CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), length);
    name.resize(length - 1);
    return true;
}

} // namespace

bool CheckInstallerPublisher(const std::string& path, const std::string& publisher, std::string& why) {
    why.clear();
    const std::wstring file = win32::Widen(path);
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.c_str();

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof trust;
    trust.dwUIChoice = WTD_UI_NONE;
    // The whole chain; the system's policy decides how far revocation lists are fetched.
    trust.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &fileInfo;
    // Kept open past the verdict so that the signer can be read from it.
    trust.dwStateAction = WTD_STATEACTION_VERIFY;
    trust.dwUIContext = WTD_UICONTEXT_EXECUTE;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window: no interactive UI, ever.
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    bool ok = false;
    if (status != ERROR_SUCCESS) {
        why = Verdict(status);
    } else {
        std::wstring signer;
        if (!SignerName(trust.hWVTStateData, signer)) {
            why = "the installer's signer has no name";
        } else if (signer != win32::Widen(publisher)) {
            why = "the installer is signed by \"" + win32::Narrow(signer) + "\", not by \"" + publisher + "\"";
        } else {
            ok = true;
        }
    }
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return ok;
}

} // namespace morvel::platform
