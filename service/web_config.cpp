// SPDX-License-Identifier: GPL-3.0-or-later
#include "web_config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>

#include <crypt.h>
#include <yaml-cpp/yaml.h>

#include <memory>
#include <set>

namespace kpw {

namespace {

// A node that is not a scalar, such as a list, makes as() throw; readWebConfig catches that and
// reports it.
QString text(const YAML::Node& node) {
    return QString::fromStdString(node.as<std::string>());
}

// Keys of a mapping that are not in known, as a list for the message.
QString unknownKeys(const YAML::Node& map, const std::set<std::string>& known) {
    QStringList unknown;
    for (const auto& entry : map)
        if (!known.count(entry.first.as<std::string>()))
            unknown << QString::fromStdString(entry.first.as<std::string>());
    return unknown.join(QStringLiteral(", "));
}

// An empty result may also mean an empty file; only problem tells that the file could not be
// opened.
QByteArray readFile(const QString& path, QString* problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("nie można odczytać %1 (%2)").arg(path, file.errorString());
        return {};
    }
    return file.readAll();
}

std::optional<QSslConfiguration> readTls(const YAML::Node& node, const QDir& base,
                                         QString* problem) {
    const QString unknown =
        unknownKeys(node, {"cert_file", "key_file", "min_version", "max_version"});
    if (!unknown.isEmpty()) {
        *problem = QStringLiteral("tls_server_config: nieobsługiwane klucze: %1").arg(unknown);
        return std::nullopt;
    }
    if (!node["cert_file"] || !node["key_file"]) {
        *problem = QStringLiteral("tls_server_config wymaga cert_file i key_file");
        return std::nullopt;
    }
    // Relative paths start at the folder of the configuration file, not the working directory;
    // absolute ones are kept as they are.
    const QString certPath = base.absoluteFilePath(text(node["cert_file"]));
    const QString keyPath = base.absoluteFilePath(text(node["key_file"]));
    const QByteArray certPem = readFile(certPath, problem);
    if (certPem.isEmpty()) return std::nullopt;
    const QByteArray keyPem = readFile(keyPath, problem);
    if (keyPem.isEmpty()) return std::nullopt;
    // Takes all certificates in the file, so intermediates can follow the server's own one.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
    if (chain.isEmpty()) {
        *problem = QStringLiteral("%1 nie zawiera certyfikatu PEM").arg(certPath);
        return std::nullopt;
    }
    QSslKey key;
    // QSslKey has to be told the algorithm and is null when the key does not fit it, so each is
    // tried in turn. No passphrase is passed, hence an encrypted key ends in the error below.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyPem, algorithm, QSsl::Pem);
        if (!key.isNull()) break;
    }
    if (key.isNull()) {
        *problem = QStringLiteral("%1 nie zawiera klucza prywatnego PEM (bez hasła)").arg(keyPath);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    // The default equals min_version TLS12, so below only TLS13 changes it and other values are
    // refused.
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    if (node["min_version"]) {
        const QString version = text(node["min_version"]);
        if (version == u"TLS13") {
            tls.setProtocol(QSsl::TlsV1_3OrLater);
        } else if (version != u"TLS12") {
            *problem = QStringLiteral("min_version: „%1” (dozwolone TLS12, TLS13)").arg(version);
            return std::nullopt;
        }
    }
    // The protocols set above have no upper limit, so a lower maximum could not be honoured and is
    // refused.
    if (node["max_version"] && text(node["max_version"]) != u"TLS13") {
        *problem = QStringLiteral("max_version: dozwolone tylko TLS13");
        return std::nullopt;
    }
    return tls;
}

// Users read before a faulty entry are already in config when this fails; readWebConfig then
// discards the whole object.
bool readUsers(const YAML::Node& node, WebConfig* config, QString* problem) {
    if (!node.IsMap()) {
        *problem = QStringLiteral("basic_auth_users: oczekiwano par nazwa: skrót bcrypt");
        return false;
    }
    for (const auto& entry : node) {
        const QString name = text(entry.first);
        const QByteArray hash = text(entry.second).toLatin1();
        const bool bcrypt =
            hash.startsWith("$2a$") || hash.startsWith("$2b$") || hash.startsWith("$2y$");
        // A bcrypt hash has 60 characters: 7 such as "$2y$10$", then 53 of salt and digest. A name
        // with a colon could never log in, because Basic authentication ends the name at the first
        // colon.
        if (name.isEmpty() || name.contains(u':') || !bcrypt || hash.size() != 60) {
            *problem =
                QStringLiteral("basic_auth_users: „%1” nie ma skrótu bcrypt ($2y$…)").arg(name);
            return false;
        }
        config->users[name] = hash;
    }
    return true;
}

} // namespace

std::optional<WebConfig> readWebConfig(const QString& path, QString* problem) {
    QString why;
    // The inner function lets each failure simply set why and return; the file's path is put in
    // front in one place below.
    const std::optional<WebConfig> config = [&]() -> std::optional<WebConfig> {
        const QByteArray bytes = readFile(path, &why);
        // Tests why, not the bytes: an empty file is valid.
        if (!why.isEmpty()) return std::nullopt;
        WebConfig config;
        try {
            const YAML::Node root = YAML::Load(bytes.toStdString());
            // An empty file, or one with only comments, gives neither TLS nor users.
            if (root.IsNull()) return config;
            if (!root.IsMap()) {
                why = QStringLiteral("oczekiwano mapy kluczy");
                return std::nullopt;
            }
            const QString unknown = unknownKeys(root, {"tls_server_config", "basic_auth_users"});
            if (!unknown.isEmpty()) {
                why = QStringLiteral("nieobsługiwane klucze: %1").arg(unknown);
                return std::nullopt;
            }
            // A key written without a value counts as absent. Presence is tested first, since
            // IsNull() throws on a node that does not exist.
            if (root["tls_server_config"] && !root["tls_server_config"].IsNull()) {
                const QDir base = QFileInfo(path).absoluteDir();
                config.tls = readTls(root["tls_server_config"], base, &why);
                if (!config.tls) return std::nullopt;
            }
            if (root["basic_auth_users"] && !root["basic_auth_users"].IsNull() &&
                !readUsers(root["basic_auth_users"], &config, &why))
                return std::nullopt;
        } catch (const YAML::Exception& e) {
            // Covers syntax errors and also the failed conversions inside the helpers.
            why = QString::fromStdString(e.what());
            return std::nullopt;
        }
        return config;
    }();
    if (!config) *problem = QStringLiteral("%1: %2").arg(path, why);
    return config;
}

bool bcryptMatches(const QByteArray& password, const QByteArray& hash) {
    // crypt_r reads a C string and would stop at the zero byte, so "abc", a zero byte and anything
    // more would match the hash of "abc".
    if (password.contains('\0')) return false;
    // The structure is large, hence the heap; make_unique also zeroes it, which crypt_r needs
    // before its first use.
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_r(password.constData(), hash.constData(), data.get());
    // crypt reports failure either with null or with a string that starts with "*".
    if (!result || result[0] == '*') return false;
    const QByteArrayView computed(result);
    // Equal sizes are required by the loop below, which indexes both.
    if (computed.size() != hash.size()) return false;
    // Compared in full whatever the first difference, so the time tells nothing.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < hash.size(); ++i)
        difference |= static_cast<unsigned char>(computed[i] ^ hash[i]);
    return difference == 0;
}

} // namespace kpw
