#!/usr/bin/python3
"""Anonymous FTP server on 127.0.0.1 (or --host) for the test suites; started and stopped by
FtpServer."""
import argparse
import logging
import os
import sys
import warnings

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pasv-first", type=int, required=True)
    parser.add_argument("--pasv-last", type=int, required=True)
    parser.add_argument("--max-rate", type=int, default=0)
    parser.add_argument("--refuse-login", action="store_true")
    parser.add_argument("--account", help="NAME:PASSWORD, the only login (no anonymous one)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--cert", help="TLS required on login and data, with this certificate")
    parser.add_argument("--key")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    warnings.filterwarnings("ignore", "write permissions assigned to anonymous user")
    os.umask(0o022)  # uploads must stay readable by the test

    authorizer = DummyAuthorizer()
    if args.account:
        name, password = args.account.split(":", 1)
        authorizer.add_user(name, password, args.root, perm="elradfmwMT")
    elif not args.refuse_login:
        # Without an anonymous account, USER anonymous gets 331 and PASS gets 530.
        authorizer.add_anonymous(args.root, perm="elradfmwMT")

    handler = FTPHandler
    if args.cert:
        from pyftpdlib.handlers import TLS_FTPHandler
        handler = TLS_FTPHandler
        handler.certfile = args.cert
        handler.keyfile = args.key
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.authorizer = authorizer
    handler.passive_ports = range(args.pasv_first, args.pasv_last + 1)
    handler.auth_failed_timeout = 0  # answer a refused login at once
    if args.max_rate > 0:
        dtp = ThrottledDTPHandler
        dtp.read_limit = args.max_rate
        dtp.write_limit = args.max_rate
        handler.dtp_handler = dtp

    server = FTPServer((args.host, args.port), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
