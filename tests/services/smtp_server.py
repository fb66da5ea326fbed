"""A mail server on loopback for the e-mail sender's tests.

Usage: smtp_server.py MODE CERT KEY OUTDIR USER PASSWORD
MODE is "starttls" (plain connection, STARTTLS required before AUTH),
"implicit" (TLS from the first byte), "implicit-noauth" (TLS from the first
byte, no AUTH offered) or "plain" (no TLS offered at all).
Prints the port it listens on, then serves until its standard input closes.
Each accepted message becomes OUTDIR/N.json: the envelope, the raw message
and the message as Python's own MIME parser reads it. A session that sent a
message to DROP_AT_QUIT has its connection cut when it says QUIT, after the
message was accepted.
"""

import asyncio
import email
import email.policy
import json
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

DROP_AT_QUIT = "drop-at-quit@example.org"


def parsed(raw):
    message = email.message_from_bytes(raw, policy=email.policy.default)
    parts = []
    for part in message.iter_parts() if message.is_multipart() else []:
        parts.append({
            "headers": [[k, str(v)] for k, v in part.items()],
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "payload_hex": (part.get_payload(decode=True) or b"").hex(),
        })
    return {
        "headers": [[k, str(v)] for k, v in message.items()],
        "content_type": message.get_content_type(),
        "defects": [type(d).__name__ for d in message.defects],
        "parts": parts,
    }


class Handler:
    def __init__(self, outdir):
        self.outdir = outdir
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        raw = envelope.original_content
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": session.auth_data,
            "raw_hex": raw.hex(),
            "message": parsed(raw),
        }
        path = os.path.join(self.outdir, f"{self.count}.json")
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)  # the test never sees half a file
        session.drop_at_quit = DROP_AT_QUIT in envelope.rcpt_tos
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        if getattr(session, "drop_at_quit", False):
            server.transport.abort()
        return "221 Bye"


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user \
                and auth_data.password.decode() == password:
            return AuthResult(success=True, auth_data=user)
        return AuthResult(success=False, handled=False)
    return check


async def main():
    mode, cert, key, outdir, user, password = sys.argv[1:7]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    handler = Handler(outdir)
    auth = authenticator(user, password)

    def factory():
        if mode == "starttls":
            return SMTP(handler, hostname="localhost", tls_context=context, require_starttls=True,
                        authenticator=auth, auth_require_tls=True)
        if mode == "implicit-noauth":
            # aiosmtpd counts only STARTTLS as TLS, so it offers no AUTH here.
            return SMTP(handler, hostname="localhost", auth_require_tls=True)
        # Implicit TLS: the connection is encrypted already, so AUTH needs no STARTTLS.
        return SMTP(handler, hostname="localhost", authenticator=auth, auth_require_tls=False)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, host="127.0.0.1", port=0,
                                      ssl=context if mode.startswith("implicit") else None)
    print(server.sockets[0].getsockname()[1], flush=True)
    # Serve until the test closes our standard input (or ends).
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
