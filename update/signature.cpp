/*
 * Decides whether a file, or bytes already in memory, carries a good minisign signature for a
 * given public key and file name. Both entry points take the same path: prepare the key, parse the
 * signature text, compare key ids, verify the content directly or through its hash, then verify
 * the trusted comment and look for the name in it. The first step that fails ends the check and
 * gives the result. The order matters: the comment's text counts for something once its own
 * signature has held.
 */
#include "update/signature.h"

#include "core/text.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <array>
#include <optional>

namespace taly {

namespace {

constexpr qint64 kMaxSignatureFile = 64 * 1024;
constexpr qsizetype kKeyIdSize = 8;
const QByteArray kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix: what follows it is taken as the signed text, and one
// byte more or less would make the global signature fail.
const QByteArray kTrusted = "trusted comment: ";

struct PublicKey {
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32 bytes
};

// Strict decoding: a character outside the alphabet gives nullopt instead of being skipped. The
// trim lets a line that ends in a carriage return pass.
std::optional<QByteArray> fromBase64(const QByteArray& text) {
    auto r = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

// The base64 line, or the whole text of a minisign .pub file.
std::optional<PublicKey> parsePublicKey(const QByteArray& given) {
    // The last line that is neither blank nor an untrusted comment wins. With no such line it
    // stays empty, decodes to no bytes and fails the size test below.
    QByteArray line;
    for (const QByteArray& l : given.split('\n')) {
        const QByteArray t = l.trimmed();
        if (t.isEmpty() || t.startsWith(kUntrusted)) continue;
        line = t;
    }
    const auto bytes = fromBase64(line);
    // Two bytes of algorithm, 8 of key id and 32 of key: 42 in all. The exact size is what lets
    // verify() read the key without a length.
    if (!bytes || bytes->size() != 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES || !bytes->startsWith("Ed"))
        return std::nullopt;
    return PublicKey{bytes->mid(2, kKeyIdSize), bytes->mid(2 + kKeyIdSize)};
}

struct SignatureFile {
    bool prehashed = false;
    QByteArray keyId;
    QByteArray signature;      // 64 bytes, over the file (or its BLAKE2b-512)
    QByteArray trustedComment; // the text after "trusted comment: "
    QByteArray globalSignature;
};

std::optional<SignatureFile> parseSignature(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    // Takes off the carriage return and no other blanks: spaces at the end of the trusted comment
    // are part of the signed bytes.
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    // The layout is fixed: untrusted comment, signature, trusted comment, global signature. Lines
    // after the fourth are ignored.
    if (lines.size() < 4 || !lines[0].startsWith(kUntrusted) || !lines[2].startsWith(kTrusted))
        return std::nullopt;
    const auto sig = fromBase64(lines[1]);
    const auto global = fromBase64(lines[3]);
    // 2 + 8 + 64 = 74 bytes once decoded.
    if (!sig || sig->size() != 2 + kKeyIdSize + crypto_sign_BYTES) return std::nullopt;
    if (!global || global->size() != crypto_sign_BYTES) return std::nullopt;
    SignatureFile s;
    // The two forms differ just in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (sig->startsWith("ED"))
        s.prehashed = true;
    else if (!sig->startsWith("Ed"))
        return std::nullopt;
    s.keyId = sig->mid(2, kKeyIdSize);
    s.signature = sig->mid(2 + kKeyIdSize);
    s.trustedComment = lines[2].mid(kTrusted.size());
    s.globalSignature = *global;
    return s;
}

// libsodium reads 64 bytes of signature and 32 of key whatever the arrays hold, so callers must
// pass values whose sizes parseSignature and parsePublicKey have checked.
bool verify(const QByteArray& signature, const unsigned char* message, qsizetype length,
            const QByteArray& key) {
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()), message,
                                       static_cast<unsigned long long>(length),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

// BLAKE2b-512 of the whole file, read in blocks.
std::optional<std::array<unsigned char, crypto_generichash_BYTES_MAX>> hashFile(QFile& f) {
    crypto_generichash_state state;
    std::array<unsigned char, crypto_generichash_BYTES_MAX> out{};
    // No key and the full 64 bytes of output, the same parameters as the one-shot call in
    // VerifySignatureOf; both must give the same hash for the same bytes.
    if (crypto_generichash_init(&state, nullptr, 0, out.size()) != 0) return std::nullopt;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(block.data(), block.size());
        // A read error must not pass for the end of the file, or the hash of a part would be taken
        // for that of the whole.
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(block.constData()),
                                  static_cast<unsigned long long>(n));
    }
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
}

// Compares whole tokens split at spaces and tabs: for a.exe, "file:a.exe" matches but
// "file:a.exe.old" does not. A file name that contains a blank can't match.
bool namesFile(const QByteArray& comment, const QByteArray& fileName) {
    const QByteArray wanted = "file:" + fileName;
    QByteArray token;
    // Runs one step past the end, where a made-up space closes the last token; without it a name
    // at the end of the comment would be missed.
    for (qsizetype i = 0; i <= comment.size(); ++i) {
        const char c = i < comment.size() ? comment[i] : ' ';
        if (c == ' ' || c == '\t') {
            if (token == wanted) return true;
            token.clear();
        } else {
            token += c;
        }
    }
    return false;
}

} // namespace

namespace {

// Sets why to the result of the next test before making it, so that on nullopt it holds the
// reason. When a key is returned why still says BadPublicKey and must be ignored.
std::optional<PublicKey> usableKey(const QByteArray& publicKey, SignatureCheck& why) {
    // Initialised once per process, at the first check. sodium_init gives 1 when the library was
    // already set up, which counts as ready too.
    static const bool sodiumReady = sodium_init() >= 0;
    why = SignatureCheck::Unreadable;
    if (!sodiumReady) return std::nullopt;
    why = SignatureCheck::NoPublicKey;
    if (publicKey.trimmed().isEmpty()) return std::nullopt;
    why = SignatureCheck::BadPublicKey;
    return parsePublicKey(publicKey);
}

// The checks after the file's own signature: the trusted comment and the name in it.
SignatureCheck checkComment(const SignatureFile& sig, const PublicKey& key, const QByteArray& fileName) {
    // The global signature covers the 64 signature bytes followed by the comment, which ties the
    // comment to this one signature: a comment taken from another signature file fails here.
    const QByteArray signedComment = sig.signature + sig.trustedComment;
    if (!verify(sig.globalSignature, reinterpret_cast<const unsigned char*>(signedComment.constData()),
                signedComment.size(), key.key))
        return SignatureCheck::BadTrustedComment;
    if (!namesFile(sig.trustedComment, fileName)) return SignatureCheck::WrongFile;
    return SignatureCheck::Valid;
}

} // namespace

SignatureCheck VerifySignature(const QString& file, const QString& sigFile, const QByteArray& fileName,
                               const QByteArray& publicKey) {
    SignatureCheck why;
    const auto key = usableKey(publicKey, why);
    if (!key) return why;

    QFile sf(sigFile);
    if (!sf.open(QIODevice::ReadOnly)) return SignatureCheck::Malformed; // a missing signature
    const QByteArray sigText = sf.read(kMaxSignatureFile);
    if (sf.error() != QFileDevice::NoError) return SignatureCheck::Unreadable;
    const auto sig = parseSignature(sigText);
    if (!sig) return SignatureCheck::Malformed;
    // The ids merely tell a wrong key from altered content; equal ids prove nothing until verify()
    // has passed.
    if (sig->keyId != key->keyId) return SignatureCheck::WrongKey;

    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return SignatureCheck::Unreadable;
    bool good = false;
    if (sig->prehashed) {
        const auto hash = hashFile(f);
        if (!hash) return SignatureCheck::Unreadable;
        good = verify(sig->signature, hash->data(), qsizetype(hash->size()), key->key);
    } else {
        // The legacy form signs the content itself and the verifying call wants it in one piece,
        // so the whole file goes into memory; the prehashed form needs one 64 KiB block at a time.
        const QByteArray all = f.readAll();
        if (f.error() != QFileDevice::NoError) return SignatureCheck::Unreadable;
        good = verify(sig->signature, reinterpret_cast<const unsigned char*>(all.constData()), all.size(),
                      key->key);
    }
    if (!good) return SignatureCheck::BadSignature;
    return checkComment(*sig, *key, fileName);
}

// Works on the caller's bytes, so the replacement mode can install exactly what was checked.
// Unreadable here means that libsodium could not start or hash, as no file is opened.
SignatureCheck VerifySignatureOf(const QByteArray& content, const QByteArray& sigText,
                                 const QByteArray& fileName, const QByteArray& publicKey) {
    SignatureCheck why;
    const auto key = usableKey(publicKey, why);
    if (!key) return why;
    // The same cut as for a signature read from a file, so both entry points judge a long text
    // alike.
    const auto sig = parseSignature(sigText.left(kMaxSignatureFile));
    if (!sig) return SignatureCheck::Malformed;
    if (sig->keyId != key->keyId) return SignatureCheck::WrongKey;
    bool good = false;
    if (sig->prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        if (crypto_generichash(hash.data(), hash.size(),
                               reinterpret_cast<const unsigned char*>(content.constData()),
                               static_cast<unsigned long long>(content.size()), nullptr, 0) != 0)
            return SignatureCheck::Unreadable;
        good = verify(sig->signature, hash.data(), qsizetype(hash.size()), key->key);
    } else {
        good = verify(sig->signature, reinterpret_cast<const unsigned char*>(content.constData()),
                      content.size(), key->key);
    }
    if (!good) return SignatureCheck::BadSignature;
    return checkComment(*sig, *key, fileName);
}

// The texts must stay ASCII: replacementRefusal decodes them as Latin-1 into its message.
const char* signatureCheckName(SignatureCheck check) {
    switch (check) {
    case SignatureCheck::Valid:
        return "valid";
    case SignatureCheck::NoPublicKey:
        return "no public key";
    case SignatureCheck::BadPublicKey:
        return "bad public key";
    case SignatureCheck::Unreadable:
        return "unreadable";
    case SignatureCheck::Malformed:
        return "malformed signature";
    case SignatureCheck::WrongKey:
        return "wrong key";
    case SignatureCheck::BadSignature:
        return "bad signature";
    case SignatureCheck::BadTrustedComment:
        return "bad trusted comment";
    case SignatureCheck::WrongFile:
        return "signature of another file";
    }
    // Reached just for a value outside the enumeration. With no default label, compilers can warn
    // when a new result has no text.
    return "?";
}

QByteArray noPublicKeyMessage() {
    return text::big5("此版本程式未內建更新簽章公鑰,無法驗證下載的檔案");
}

} // namespace taly
