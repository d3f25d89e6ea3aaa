"""A real FTP server on 127.0.0.1 for the transfer tests (pyftpdlib).

Writes the port it listens on to --port-file once it accepts connections. Options shape the
server for one test: a slow data channel, TLS with a given certificate, extra names in the
listings that try to leave the folder.
"""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="tolvane")
    p.add_argument("--password", default="secreto")
    p.add_argument("--port-file", required=True)
    p.add_argument("--rate", type=int, default=0, help="bytes per second of the data channel")
    p.add_argument("--tls-cert", default="", help="PEM with certificate and key: offer AUTH TLS")
    p.add_argument("--extra-names", default="", help="names added to every listing, separated by |")
    a = p.parse_args()

    base = FTPHandler
    if a.tls_cert:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class SecureData(TLS_DTPHandler):
            # A client may start the data channel's handshake before it sends the transfer command;
            # the channel must read it rather than take the bytes for a hang-up.
            def readable(self):
                if self._ssl_accepting or self._ssl_want_read:
                    return True
                return super().readable()

        base = TLS_FTPHandler
        base.certfile = a.tls_cert
        base.dtp_handler = SecureData

    extra = [n for n in a.extra_names.split("|") if n]

    class Handler(base):
        def ftp_NLST(self, path):
            if not extra:
                return super().ftp_NLST(path)
            names = sorted(os.listdir(path)) + extra
            self.push_dtp_data(("\r\n".join(names) + "\r\n").encode("utf8"), cmd="NLST")

    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")
    Handler.authorizer = authorizer
    Handler.banner = "Servidor de pruebas"
    Handler.auth_failed_timeout = 0.1  # answer a wrong password at once
    if a.rate:
        dtp = ThrottledDTPHandler
        dtp.read_limit = a.rate
        dtp.write_limit = a.rate
        Handler.dtp_handler = dtp

    server = FTPServer(("127.0.0.1", 0), Handler)
    port = server.socket.getsockname()[1]
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, a.port_file)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
