// rootstore add|remove FILE: puts the PEM certificate in FILE into the machine's Trusted Root
// store, as an administrator installs a company CA, or takes it out again.  Exit status 0 when
// done; 1 with a message otherwise.

#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int failed(const char* what) {
    std::fprintf(stderr, "rootstore: %s (error %lu)\n", what, GetLastError());
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc == 3 ? argv[1] : L"";
    if (command != L"add" && command != L"remove") {
        std::fputs("usage: rootstore add|remove FILE.pem\n", stderr);
        return 1;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr))
        return failed("no PEM certificate in the file");
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              der.data(), &size, nullptr, nullptr))
        return failed("no PEM certificate in the file");

    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (store == nullptr)
        return failed("cannot open the machine's Trusted Root store");
    int status = 0;
    if (command == L"add") {
        if (!CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr))
            status = failed("cannot add the certificate");
    } else {
        PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
        PCCERT_CONTEXT found = wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                                   CERT_FIND_EXISTING, wanted, nullptr)
                                      : nullptr;
        if (found == nullptr || !CertDeleteCertificateFromStore(found))
            status = failed("cannot remove the certificate");
        if (wanted)
            CertFreeCertificateContext(wanted);
    }
    CertCloseStore(store, 0);
    return status;
}
