#pragma once
// The messaging benchmarks talk only to their own loopback servers, whose CA
// libstrophe is given. libstrophe also loads OpenSSL's default CA bundle for
// every connection, and parsing its 140-odd certificates made up most of the
// seeder's CPU (three TLS connections per account: a thousand accounts took
// over fifteen minutes on a loaded machine). With no default bundle, every
// server certificate is still verified against the servers' CA.
// Call first thing in main, before any thread starts. It replaces a bundle
// named in SSL_CERT_FILE too: many environments name the system's there.

#include <cstdlib>

inline void TrustOnlyTheServersCa() { ::setenv("SSL_CERT_FILE", "/dev/null", 1); }
