/*
 * A loopback HTTP and HTTPS server for tests: Debian's python3 runs http.server (HTTP/1.1,
 * keep-alive) on 127.0.0.1 and a free port it prints, over plain HTTP or TLS with a certificate
 * made for this run.  Answers are scripted by method and path (a sequence each: the last answer
 * repeats); every request is logged as one JSON line before its answer goes out (client port,
 * method, path, query, headers, body bytes in hex), so a test that got its answer finds the
 * request in the log.  The server lives as long as the object; nothing listens elsewhere.
 *
 * Answers may name the server itself: "{{origin}}" in a scripted body or header value becomes
 * this server's origin ("https://127.0.0.1:<port>") and "{{origin2}}" that of a second instance
 * made its peer (SetPeer), so feeds can carry links back to either server.  A request with two
 * Content-Length lines is refused with 400 (and logged with "refused"), as a strict server does:
 * the body's length would be ambiguous.  An answer may name a host file instead of carrying its
 * bytes (HttpAnswer::bodyFile): the server sends the file as it reads it, so a benchmark can serve a
 * body of hundreds of megabytes without writing it into the script as hex.
 *
 * HttpCertificates makes, with openssl, a certificate for IP 127.0.0.1 and one for another name
 * (both in the CA file the client is told to trust) and an untrusted one for 127.0.0.1.
 */
#ifndef KP_TESTS_HTTPFIXTURE_H
#define KP_TESTS_HTTPFIXTURE_H

#include "PythonOracle.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kptest {

inline const char kHttpServerScript[] = R"PY(
import sys, os, json, ssl, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

scheme, cert, key, routes_path, log_path = sys.argv[1:6]
lock = threading.Lock()
state = {'stamp': None, 'routes': {}, 'counts': {}}

def routes():
    try:
        st = os.stat(routes_path)
        stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
    except OSError:
        return {}, {}
    if stamp != state['stamp']:
        try:
            with open(routes_path, 'rb') as f:
                state['routes'] = json.loads(f.read().decode('utf-8') or '{}')
        except ValueError:
            state['routes'] = {}
        state['stamp'] = stamp
        state['counts'] = {}
    return state['routes'], state['counts']

class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def refuse(self, parts, why):
        line = json.dumps({'port': self.client_address[1], 'method': self.command, 'path': parts.path,
                           'query': parts.query, 'headers': ''.join('%s: %s\r\n' % (k, v) for k, v in
                           self.headers.items()), 'body_hex': '', 'refused': why})
        with lock:
            with open(log_path, 'a') as f:
                f.write(line + '\n')
        self.send_response_only(400)
        self.send_header('Content-Length', '0')
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.flush()
        self.close_connection = True
    def answer(self):
        if len(self.headers.get_all('Content-Length') or []) > 1:
            return self.refuse(urlsplit(self.path), 'two Content-Length lines')
        n = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(n) if n > 0 else b''
        parts = urlsplit(self.path)
        headers = ''.join('%s: %s\r\n' % (k, v) for k, v in self.headers.items())
        line = json.dumps({'port': self.client_address[1], 'method': self.command, 'path': parts.path,
                           'query': parts.query, 'headers': headers, 'body_hex': body.hex()})
        with lock:
            with open(log_path, 'a') as f:
                f.write(line + '\n')
            table, counts = routes()
            key = self.command + ' ' + parts.path
            seq = table.get(key) or table.get('* ' + parts.path) or [{'status': 404}]
            i = counts.get(key, 0)
            counts[key] = i + 1
            a = seq[min(i, len(seq) - 1)]
        if 'body_file' in a:
            return self.answer_file(a)
        data = bytes.fromhex(a['body_hex']) if 'body_hex' in a else a.get('body', '').encode('utf-8')
        self.send_response_only(a.get('status', 200), a.get('reason'))
        for k, v in a.get('headers', []):
            self.send_header(k, v)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()
    def answer_file(self, a):
        with open(a['body_file'], 'rb') as f:
            size = os.fstat(f.fileno()).st_size
            self.send_response_only(a.get('status', 200), a.get('reason'))
            for k, v in a.get('headers', []):
                self.send_header(k, v)
            self.send_header('Content-Length', str(size))
            self.end_headers()
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                self.wfile.write(block)
        self.wfile.flush()
    do_GET = do_POST = do_PUT = do_DELETE = answer

server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
if scheme == 'https':
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(poll_interval=0.1)
)PY";

/* Runs a program with its output thrown away; true when it ended with status 0. */
inline bool RunQuiet(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The run's certificates, in a directory of their own that goes with the object. */
class HttpCertificates {
public:
    HttpCertificates()
    {
        char szDir[] = "/tmp/kpt_httpXXXXXX";
        if (!mkdtemp(szDir))
            return;
        m_dir = szDir;
        m_bOk = Make("trusted", "IP:127.0.0.1") && Make("othername", "DNS:other.invalid") &&
                Make("untrusted", "IP:127.0.0.1");
        std::ofstream ca(CaFile(), std::ios::binary);
        for (const char *name : {"trusted", "othername"}) {
            std::ifstream in(Cert(name), std::ios::binary);
            ca << in.rdbuf();
        }
        m_bOk = m_bOk && ca.good();
    }
    ~HttpCertificates()
    {
        if (!m_dir.empty())
            RunQuiet({"rm", "-rf", m_dir});
    }
    HttpCertificates(const HttpCertificates &) = delete;
    HttpCertificates &operator=(const HttpCertificates &) = delete;

    bool Ok() const { return m_bOk; }
    const std::string &Dir() const { return m_dir; }
    /* "trusted", "othername" or "untrusted". */
    std::string Cert(const std::string &name) const { return m_dir + "/" + name + ".pem"; }
    std::string Key(const std::string &name) const { return m_dir + "/" + name + ".key"; }
    std::string CaFile() const { return m_dir + "/ca.pem"; }

private:
    bool Make(const std::string &name, const std::string &altName)
    {
        return RunQuiet({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-days", "2", "-subj", "/CN=kp-test-" + name, "-addext",
                         "subjectAltName=" + altName, "-keyout", Key(name), "-out", Cert(name)});
    }

    std::string m_dir;
    bool m_bOk = false;
};

/* One logged request. */
struct HttpRequestRecord {
    int nPort = 0;
    std::string method, path, query, headers, body;
    std::string refused; /* why the server refused it with 400 ("" when it was answered) */

    /* The value of a header (name without case), or "" with bFound false. */
    std::string Header(const std::string &name, bool *pbFound = nullptr) const
    {
        std::istringstream in(headers);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t colon = line.find(':');
            if (colon == std::string::npos || colon != name.size())
                continue;
            bool same = true;
            for (size_t i = 0; i < colon && same; ++i)
                same = std::tolower((unsigned char)line[i]) == std::tolower((unsigned char)name[i]);
            if (!same)
                continue;
            if (pbFound)
                *pbFound = true;
            size_t start = line.find_first_not_of(' ', colon + 1);
            return start == std::string::npos ? std::string() : line.substr(start);
        }
        if (pbFound)
            *pbFound = false;
        return std::string();
    }
};

/* A string field of one of the server's JSON lines (ASCII only: json.dumps escapes the rest). */
inline std::string JsonText(const std::string &line, const std::string &field)
{
    std::string key = "\"" + field + "\": ";
    size_t at = line.find(key);
    if (at == std::string::npos)
        return std::string();
    at += key.size();
    if (line[at] != '"') {
        size_t end = line.find_first_of(",}", at);
        return line.substr(at, end - at);
    }
    std::string out;
    for (size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        char c = line[++i];
        if (c == 'u') {
            unsigned v = unsigned(std::stoul(line.substr(i + 1, 4), nullptr, 16));
            i += 4;
            if (v < 0x80) {
                out += char(v);
            } else if (v < 0x800) {
                out += char(0xC0 | (v >> 6));
                out += char(0x80 | (v & 0x3F));
            } else {
                out += char(0xE0 | (v >> 12));
                out += char(0x80 | ((v >> 6) & 0x3F));
                out += char(0x80 | (v & 0x3F));
            }
            continue;
        }
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
    }
    return out;
}

inline std::string FromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

/* One scripted answer. */
struct HttpAnswer {
    int nStatus = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;          /* any bytes */
    std::string bodyFile = {}; /* when set, the body is this host file's bytes, read as it is sent */
};

class HttpServer {
public:
    /* bTls false: plain HTTP; else TLS with the named certificate of the run. */
    HttpServer(const HttpCertificates &certs, bool bTls, const std::string &certName = "trusted") : m_bTls(bTls)
    {
        m_routes = certs.Dir() + "/routes" + std::to_string(s_nNext) + ".json";
        m_log = certs.Dir() + "/log" + std::to_string(s_nNext++) + ".jsonl";
        std::ofstream(m_routes).flush();
        std::ofstream(m_log).flush();
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string cert = certs.Cert(certName), key = certs.Key(certName);
        const char *argv[] = {kPython, "-c", kHttpServerScript, bTls ? "https" : "http", cert.c_str(), key.c_str(),
                              m_routes.c_str(), m_log.c_str(), nullptr};
        if (posix_spawn(&m_pid, kPython, &actions, nullptr, const_cast<char **>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        FILE *in = fdopen(fds[0], "r");
        char line[32] = {};
        if (in && fgets(line, sizeof line, in))
            m_nPort = atoi(line);
        if (in)
            fclose(in);
        else
            close(fds[0]);
    }
    ~HttpServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    /* 0 when the server did not start. */
    int Port() const { return m_nPort; }

    /* The origin "{{origin2}}" stands for in answers: another instance (on its own port). */
    void SetPeer(const HttpServer &peer) { m_peerOrigin = peer.Origin(); }

    /* "https://127.0.0.1:<port>" (or http), what "{{origin}}" stands for in answers. */
    std::string Origin() const { return Url("", m_bTls); }

    /* Scripts the answers to "METHOD /path" ("*" for any method), replacing every earlier
     * script and starting each sequence again.  Placeholders of bodies and header values are
     * replaced here. */
    void Script(std::map<std::string, std::vector<HttpAnswer>> routes)
    {
        for (auto &route : routes)
            for (HttpAnswer &a : route.second) {
                a.body = Placed(a.body);
                for (auto &h : a.headers)
                    h.second = Placed(h.second);
            }
        std::string json = "{";
        bool first = true;
        for (const auto &route : routes) {
            json += (first ? "" : ",") + Quote(route.first) + ":[";
            first = false;
            for (size_t i = 0; i < route.second.size(); ++i) {
                const HttpAnswer &a = route.second[i];
                json += (i ? ",{" : "{") + std::string("\"status\":") + std::to_string(a.nStatus) + ",\"headers\":[";
                for (size_t h = 0; h < a.headers.size(); ++h)
                    json += (h ? "," : "") + std::string("[") + Quote(a.headers[h].first) + "," +
                            Quote(a.headers[h].second) + "]";
                json += "],";
                json += a.bodyFile.empty() ? "\"body_hex\":\"" + Hex(a.body) + "\"}"
                                           : "\"body_file\":" + Quote(a.bodyFile) + "}";
            }
            json += "]";
        }
        json += "}";
        std::string temp = m_routes + ".new";
        std::ofstream(temp, std::ios::binary) << json;
        rename(temp.c_str(), m_routes.c_str());
    }

    std::vector<HttpRequestRecord> Requests() const
    {
        std::vector<HttpRequestRecord> out;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line)) {
            HttpRequestRecord r;
            r.nPort = atoi(JsonText(line, "port").c_str());
            r.method = JsonText(line, "method");
            r.path = JsonText(line, "path");
            r.query = JsonText(line, "query");
            r.headers = JsonText(line, "headers");
            r.body = FromHex(JsonText(line, "body_hex"));
            r.refused = JsonText(line, "refused");
            out.push_back(r);
        }
        return out;
    }
    void ClearLog() const { std::ofstream(m_log, std::ios::trunc).flush(); }

    std::string Url(const std::string &path, bool bTls = true) const
    {
        return std::string(bTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_nPort) + path;
    }

    /* The text with "{{origin}}" and "{{origin2}}" replaced by the two origins. */
    std::string Placed(std::string text) const
    {
        const std::pair<std::string, std::string> marks[] = {{"{{origin}}", Origin()}, {"{{origin2}}", m_peerOrigin}};
        for (const auto &mark : marks)
            for (size_t at = text.find(mark.first); at != std::string::npos;
                 at = text.find(mark.first, at + mark.second.size()))
                text.replace(at, mark.first.size(), mark.second);
        return text;
    }

private:
    static std::string Hex(const std::string &bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    /* A JSON string of ASCII text (the test's own names and values). */
    static std::string Quote(const std::string &text)
    {
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20 || c >= 0x7f) {
                char sz[8];
                snprintf(sz, sizeof sz, "\\u%04x", c);
                out += sz;
            } else {
                out += char(c);
            }
        }
        return out + "\"";
    }

    static inline int s_nNext = 0;
    pid_t m_pid = 0;
    int m_nPort = 0;
    bool m_bTls = true;
    std::string m_routes, m_log, m_peerOrigin;
};

} // namespace kptest

#endif /* KP_TESTS_HTTPFIXTURE_H */
