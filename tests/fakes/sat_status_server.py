"""The SAT's CFDI status service, faked on 127.0.0.1 for the status query tests (stdlib only).

Prints "PORT <n>" once it listens, then "REQUEST <n> <uuid>" for every call (the raw body saved as
request-<n>.xml in --log-dir) and "STALLED" when a call waits for a "release" line on stdin.

The call: POST with SOAPAction "http://tempuri.org/IConsultaCFDIService/Consulta" and the body
Consulta/expresionImpresa, the printed expression ("?re=...&rr=...&tt=...&id=..." or the QR's whole
address; an "&" inside an RFC written "&amp;"). The answer's ConsultaResult holds, in this order,
CodigoEstatus, EsCancelable, Estado, EstatusCancelacion, ValidacionEFOS. There is no WSDL.

Scenarios by UUID, from --escenarios (a JSON object: UUID -> {"Estado", "EsCancelable",
"EstatusCancelacion", "ValidacionEFOS"}, or {"falla": true} for an HTTP 500 Fault, or {"pausa": true}
to wait for "release" first). A UUID not listed is "No Encontrado" (602); an expression without re, rr,
tt and id is refused (601). Another SOAPAction gets a Fault.
"""
import argparse
import http.server
import json
import os
import ssl
import sys
import threading
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
ACTION = "http://tempuri.org/IConsultaCFDIService/Consulta"
FIELDS = ["CodigoEstatus", "EsCancelable", "Estado", "EstatusCancelacion", "ValidacionEFOS"]

FAULT = ("""<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>
<faultcode xmlns:a="http://schemas.microsoft.com/ws/2005/05/addressing/none">a:ActionNotSupported</faultcode>
<faultstring xml:lang="es-MX">El servicio no pudo procesar la solicitud.</faultstring></s:Fault></s:Body></s:Envelope>""").encode()


def answer(values):
    fields = "".join("<a:%s>%s</a:%s>" % (f, escape(values.get(f, "")), f) if values.get(f, "") else "<a:%s/>" % f
                     for f in FIELDS)
    return ("""<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>\
<ConsultaResponse xmlns="http://tempuri.org/"><ConsultaResult \
xmlns:a="http://schemas.datacontract.org/2004/07/Sat.Cfdi.Negocio.ConsultaCfdi.Servicio" \
xmlns:i="http://www.w3.org/2001/XMLSchema-instance">%s</ConsultaResult></ConsultaResponse></s:Body></s:Envelope>"""
            % fields).encode()


def parse_expression(text):
    """The parts of a printed expression; an "&amp;" stays an "&" inside its value."""
    query = text[text.index("?") + 1:] if "?" in text else text
    parts = {}
    for item in query.replace("&amp;", "\0").split("&"):
        if "=" in item:
            key, value = item.split("=", 1)
            parts[key.strip().lower()] = value.replace("\0", "&")
    return parts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log-dir", required=True)
    ap.add_argument("--escenarios")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    os.makedirs(args.log_dir, exist_ok=True)
    scenarios = {}
    if args.escenarios:
        with open(args.escenarios, encoding="utf-8") as f:
            scenarios = {k.upper(): v for k, v in json.load(f).items()}
    lock = threading.Lock()
    count = [0]
    release = threading.Semaphore(0)

    def say(line):
        with lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def send(self, status, body):
            self.send_response(status)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            self.send(404, b"")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with lock:
                count[0] += 1
                n = count[0]
            with open(os.path.join(args.log_dir, "request-%d.xml" % n), "wb") as f:
                f.write(body)
            expression = ""
            try:
                node = ET.fromstring(body).find(".//{*}expresionImpresa")
                expression = node.text or "" if node is not None else ""
            except ET.ParseError:
                pass
            parts = parse_expression(expression)
            uuid = parts.get("id", "").upper()
            say("REQUEST %d %s" % (n, uuid))
            if self.headers.get("SOAPAction", "").strip('"') != ACTION:
                return self.send(500, FAULT)
            scenario = scenarios.get(uuid, {})
            if scenario.get("pausa"):
                say("STALLED")
                release.acquire()
            if scenario.get("falla"):
                return self.send(500, FAULT)
            if not all(parts.get(k) for k in ("re", "rr", "tt", "id")):
                return self.send(200, answer({"CodigoEstatus": "N - 601: La expresión impresa proporcionada no es válida.",
                                              "Estado": "No Encontrado"}))
            if uuid not in scenarios or "Estado" not in scenario:
                return self.send(200, answer({"CodigoEstatus": "N - 602: Comprobante no encontrado.",
                                              "Estado": "No Encontrado"}))
            values = {"CodigoEstatus": "S - Comprobante obtenido satisfactoriamente.",
                      "EsCancelable": "Cancelable sin aceptación", "EstatusCancelacion": "", "ValidacionEFOS": "200"}
            values.update(scenario)
            self.send(200, answer(values))

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)

    def releases():
        for line in sys.stdin:
            if line.strip() == "release":
                release.release()
    threading.Thread(target=releases, daemon=True).start()
    say("PORT %d" % server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
