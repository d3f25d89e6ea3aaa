"""A real SMTP server on 127.0.0.1 for the mail tests (aiosmtpd).

Writes the port it listens on to --port-file once it accepts connections. Each accepted message is
saved in --capture as <n>.eml (the DATA bytes) and <n>.json (the envelope: sender and recipients).

TLS: with --starttls the server offers STARTTLS and accepts AUTH only after it; with --implicit-tls
the whole connection is TLS from the first byte. AUTH PLAIN and LOGIN check --user/--password.

Failures to inject: --fail-auth (535 for every login), --refuse-rcpt ADDRESS (550 at RCPT for that
address), --drop-data (the connection is cut after the message, before the DATA reply), --stall
(the server never answers the DATA).
"""
import argparse
import asyncio
import json
import os
import ssl

from aiosmtpd.smtp import SMTP, AuthResult


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--capture", required=True)
    p.add_argument("--cert", default="")
    p.add_argument("--key", default="")
    p.add_argument("--starttls", action="store_true")
    p.add_argument("--implicit-tls", action="store_true")
    p.add_argument("--user", default="")
    p.add_argument("--password", default="")
    p.add_argument("--fail-auth", action="store_true")
    p.add_argument("--refuse-rcpt", default="")
    p.add_argument("--drop-data", action="store_true")
    p.add_argument("--stall", action="store_true")
    a = p.parse_args()

    context = None
    if a.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(a.cert, a.key)

    counter = {"n": 0}

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if a.refuse_rcpt and address.lower() == a.refuse_rcpt.lower():
                return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            counter["n"] += 1
            base = os.path.join(a.capture, str(counter["n"]))
            with open(base + ".eml.part", "wb") as f:
                f.write(envelope.original_content or envelope.content)
            with open(base + ".json.part", "w") as f:
                json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                           "login": bool(session.authenticated)}, f)
            os.rename(base + ".json.part", base + ".json")
            os.rename(base + ".eml.part", base + ".eml")
            if a.stall:
                await asyncio.sleep(3600)
            if a.drop_data:
                server.transport.abort()
                return "250 never sent"
            return "250 2.0.0 Ok: queued as %d" % counter["n"]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (not a.fail_auth and auth_data.login.decode() == a.user
              and auth_data.password.decode() == a.password)
        return AuthResult(success=ok, handled=False)

    def factory():
        return SMTP(Handler(), hostname="correo.prueba", authenticator=authenticator,
                    auth_required=bool(a.user), auth_require_tls=not a.implicit_tls,
                    tls_context=context if a.starttls else None, require_starttls=a.starttls)

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            factory, "127.0.0.1", 0, ssl=context if a.implicit_tls else None)
        port = server.sockets[0].getsockname()[1]
        with open(a.port_file + ".part", "w") as f:
            f.write(str(port))
        os.rename(a.port_file + ".part", a.port_file)
        async with server:
            await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
