// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The web configuration file (--web.config.file) in the format Prometheus and its exporters
// share: TLS with a certificate and key, and basic authentication with bcrypt hashes.
//
//   tls_server_config:
//     cert_file: kpw58d.crt       # relative to this file
//     key_file: kpw58d.key
//     min_version: TLS12          # optional: TLS12 or TLS13
//   basic_auth_users:
//     prometheus: $2y$10$...      # htpasswd -nBC 10 prometheus
//
// Keys it does not know are an error, so that a setting meant to protect the service is never
// silently ignored.

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

#include <map>
#include <optional>

namespace kpw {

struct WebConfig {
    std::optional<QSslConfiguration> tls; // set: only TLS is served
    std::map<QString, QByteArray> users;  // name → bcrypt hash; empty: no authentication
};

// Reads and checks the file, the certificate and the key; none with a Polish reason naming the
// file when anything is wrong.
std::optional<WebConfig> readWebConfig(const QString& path, QString* problem);

// True when the password matches the bcrypt hash ($2a$, $2b$, $2y$), checked by the system's
// crypt(3).
bool bcryptMatches(const QByteArray& password, const QByteArray& hash);

} // namespace kpw
