#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace taly::test {

// A minisign key pair of a test's own, made and used with the real minisign tool.
class Minisigner {
  public:
    static bool available(); // the minisign tool is installed

    // Generates a key pair without a password (minisign -G -W) in folder.
    bool generate(const QString& folder);
    // Uses the tests' fixed key pair (tests/support/testkey), the one that the test build of
    // the program carries (TALY_TESTKEY_EXECUTABLE); signatures are written into folder.
    bool useTestKey(const QString& folder);
    // The base64 line of the public key.
    QByteArray publicKey() const { return m_publicKey; }
    // Signs file into sigFile (default file + ".minisig") with a trusted comment (empty: the
    // tool's own, "timestamp:<t>\tfile:<name>\thashed"); legacy uses
    // the old form that signs the file itself instead of its BLAKE2b-512 hash.
    bool sign(const QString& file, const QByteArray& trustedComment, bool legacy = false,
              const QString& sigFile = QString()) const;
    // Signs the bytes as the server file name: writes them and their signature into folder
    // and returns the signature's bytes (empty on failure). The trusted comment is "file:<name>".
    QByteArray signature(const QByteArray& data, const QByteArray& name, bool legacy = false) const;

  private:
    bool run(const QStringList& args) const;
    QString m_folder, m_publicFile, m_secretFile;
    QByteArray m_publicKey;
};

} // namespace taly::test
