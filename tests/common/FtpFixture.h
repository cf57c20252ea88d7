/*
 * A loopback FTP server for tests and benchmarks: Debian's python3 runs pyftpdlib on 127.0.0.1
 * and a free port it prints, with the account quindleop/quindleop over a directory the test
 * owns.  Options shape the server's behaviour where the client's handling is the point: no
 * MLSD (the client must read LIST), a transfer that breaks off after N bytes of a file (both
 * connections closed), a throttled data rate, and a log of the commands received (to count
 * logins).  Others make it the hostile server a client must survive: names holding "\" left out
 * of the first listings of each directory and shown in the later ones (a second listing that
 * differs from the first), directories listed with size 0 and the files of one suffix with a
 * size of choice whatever their real size, and file data trickled one byte at a time.  The
 * server lives as long as the object.
 */
#ifndef KP_TESTS_FTPFIXTURE_H
#define KP_TESTS_FTPFIXTURE_H

#include "PythonOracle.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kptest {

struct FtpServerOptions {
    bool bNoMlsd = false;
    long long cbCutAfter = 0;   /* break file transfers off after this many bytes; 0 never */
    long cbPerSecond = 0;       /* data rate; 0 unthrottled */
    std::string commandLog;     /* host file receiving one command a line; empty none */
    int nListingsHidingBackslash = 0; /* listings of each directory that leave out names with "\" */
    bool bDirectorySizeZero = false;  /* directories listed with size 0 */
    std::string sizeLieSuffix;        /* files whose names end so are listed with cbListedSize */
    long long cbListedSize = 0;
    double dTrickleSeconds = 0;       /* file data: one byte, then this pause; 0 never */
    std::string trickleSuffix;        /* only files whose names end so; empty all */
    int nStallAtCommand = 0;          /* the n-th command of all sessions (from 1) is logged and
                                         never answered: a client cut short while it waits; 0 never */
};

inline const char kFtpServerScript[] = R"PY(
import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

import os, stat
from pyftpdlib.filesystems import AbstractedFS

root, nomlsd, cut, rate, logpath = sys.argv[1], sys.argv[2] == '1', int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
hide, dirzero, liesuffix, liesize, trickle, tricklesuffix = (int(sys.argv[6]), sys.argv[7] == '1', sys.argv[8],
                                                             int(sys.argv[9]), float(sys.argv[10]), sys.argv[11])
stall = int(sys.argv[12])
commands = [0]
logging.getLogger('pyftpdlib').setLevel(logging.CRITICAL)
listings = {}

class Fs(AbstractedFS):
    def listdir(self, path):
        names = AbstractedFS.listdir(self, path)
        seen = listings.get(path, 0)
        listings[path] = seen + 1
        if seen < hide:
            names = [n for n in names if '\\' not in n]
        return names
    def lie(self, path, st):
        size = st.st_size
        if dirzero and stat.S_ISDIR(st.st_mode):
            size = 0
        elif liesuffix and stat.S_ISREG(st.st_mode) and path.endswith(liesuffix):
            size = liesize
        fields = list(st)
        fields[stat.ST_SIZE] = size
        return os.stat_result(fields)
    def stat(self, path):
        return self.lie(path, AbstractedFS.stat(self, path))
    def lstat(self, path):
        return self.lie(path, AbstractedFS.lstat(self, path))

auth = DummyAuthorizer()
auth.add_user('quindleop', 'quindleop', root, perm='elradfmwMT')
base = ThrottledDTPHandler if rate > 0 else DTPHandler

class Data(base):
    if rate > 0:
        read_limit = rate
        write_limit = rate
    sent = 0
    pause = None
    def resume(self):
        self.pause = None
        if self.connected:
            self.add_channel(events=self.ioloop.WRITE)
    def close(self):
        if self.pause is not None:
            self.pause.cancel()
            self.pause = None
        base.close(self)
    def send(self, data):
        if trickle > 0 and self.file_obj is not None and self.file_obj.name.endswith(tricklesuffix):
            n = base.send(self, data[:1])
            if n:
                self.del_channel()
                self.pause = self.ioloop.call_later(trickle, self.resume, _errback=self.handle_error)
            return n
        if cut <= 0 or self.file_obj is None:
            return base.send(self, data)
        left = cut - self.sent
        if len(data) < left:
            n = base.send(self, data)
            self.sent += n
            return n
        if left > 0:
            base.send(self, data[:left])
        self.sent = cut
        self.cmd_channel.close()
        self.close()
        return 0

class Control(FTPHandler):
    def pre_process_command(self, line, cmd, arg):
        commands[0] += 1
        if logpath:
            with open(logpath, 'a') as f:
                f.write(cmd + '\n')
        if commands[0] == stall:
            return
        return FTPHandler.pre_process_command(self, line, cmd, arg)

Control.authorizer = auth
Control.abstracted_fs = Fs
Control.dtp_handler = Data
Control.use_sendfile = False
Control.auth_failed_timeout = 0.05
if nomlsd:
    Control.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ('MLSD', 'MLST')}
server = FTPServer(('127.0.0.1', 0), Control)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(timeout=0.2)
)PY";

class FtpServer {
public:
    FtpServer(const std::string &root, const FtpServerOptions &options = {})
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        int fdNull = open("/dev/null", O_WRONLY);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        if (fdNull >= 0)
            posix_spawn_file_actions_adddup2(&actions, fdNull, 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string cut = std::to_string(options.cbCutAfter), rate = std::to_string(options.cbPerSecond);
        std::string hide = std::to_string(options.nListingsHidingBackslash);
        std::string lieSize = std::to_string(options.cbListedSize), trickle = std::to_string(options.dTrickleSeconds);
        std::string stall = std::to_string(options.nStallAtCommand);
        const char *argv[] = {kPython, "-c", kFtpServerScript, root.c_str(), options.bNoMlsd ? "1" : "0",
                              cut.c_str(), rate.c_str(), options.commandLog.c_str(), hide.c_str(),
                              options.bDirectorySizeZero ? "1" : "0", options.sizeLieSuffix.c_str(),
                              lieSize.c_str(), trickle.c_str(), options.trickleSuffix.c_str(), stall.c_str(),
                              nullptr};
        if (posix_spawn(&m_pid, kPython, &actions, nullptr, const_cast<char **>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (fdNull >= 0)
            close(fdNull);
        FILE *in = fdopen(fds[0], "r");
        char line[32] = {};
        if (in && fgets(line, sizeof line, in))
            m_nPort = atoi(line);
        if (in)
            fclose(in);
        else
            close(fds[0]);
    }
    ~FtpServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    /* 0 when the server did not start. */
    int Port() const { return m_nPort; }

private:
    pid_t m_pid = 0;
    int m_nPort = 0;
};

/* How many times the command appears in a command log. */
inline int CountCommands(const std::string &logPath, const std::string &command)
{
    std::ifstream in(logPath);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line == command;
    return n;
}

} // namespace kptest

#endif /* KP_TESTS_FTPFIXTURE_H */
