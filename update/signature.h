#pragma once

#include <QByteArray>
#include <QString>

namespace taly {

// Why a minisign signature was refused, or Valid.
enum class SignatureCheck {
    Valid,
    NoPublicKey,       // the program carries no key: nothing can be verified
    BadPublicKey,      // the key given is no minisign Ed25519 public key
    Unreadable,        // the file or its signature cannot be read
    Malformed,         // the signature file is not in minisign's form (also: cut short, missing)
    WrongKey,          // signed with another key (key id differs)
    BadSignature,      // the file's bytes are not what was signed
    BadTrustedComment, // the trusted comment was altered
    WrongFile,         // the trusted comment names no file:<name> token for this file
};

// Verifies file against its minisign signature sigFile with the public key (the base64 line
// of a minisign public key; the whole .pub text is taken too). Both the legacy Ed25519 form
// ("Ed", the file signed as it is) and the prehashed form ("ED", its BLAKE2b-512 signed) are
// accepted. The key id must match, the global signature over the trusted comment must hold,
// and the trusted comment must carry the token file:<fileName>, so that the signature of one
// file cannot pass for another's.
SignatureCheck VerifySignature(const QString& file, const QString& sigFile, const QByteArray& fileName,
                               const QByteArray& publicKey);

// The same for a file's bytes already read and its signature's text.
SignatureCheck VerifySignatureOf(const QByteArray& content, const QByteArray& sigText,
                                 const QByteArray& fileName, const QByteArray& publicKey);

// A short English description of a result, for diagnostics.
const char* signatureCheckName(SignatureCheck check);

// The message shown when the program carries no public key (Big5).
QByteArray noPublicKeyMessage();

} // namespace taly
