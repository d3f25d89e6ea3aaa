"""The SAT's CFDI status service, faked on 127.0.0.1 for the status query tests (stdlib only).

Prints "PORT <n>" once it listens, then "REQUEST <n> <uuid>" for every call (the raw body saved as
request-<n>.xml in --log-dir) and "STALLED" when a call waits for a "release" line on stdin.

The call: POST with SOAPAction "http://tempuri.org/IConsultaCFDIService/Consulta" and the body
Consulta/expresionImpresa, the printed expression ("?re=...&rr=...&tt=...&id=..." or the QR's whole
address; an "&" inside an RFC written "&amp;"). The answer's ConsultaResult holds, in this order,
CodigoEstatus, EsCancelable, Estado, EstatusCancelacion, ValidacionEFOS. There is no WSDL.

Scenarios by UUID, from --escenarios (a JSON object: UUID -> {"Estado", "EsCancelable",
"EstatusCancelacion", "ValidacionEFOS"} and optionally "campos", the number of fields answered, in
order), or {"falla": true} for an HTTP 500 Fault, or {"pausa": true}
to wait for "release" first). With --repo, GET /rccf/<path> serves that folder's files, as the SAT's
certificate repository does. A UUID not listed is "No Encontrado" (602); an expression without re, rr,
tt and id is refused (601). Another SOAPAction gets a Fault.
"""
import argparse
import json
import os
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

import fake_http

ENV = "http://schemas.xmlsoap.org/soap/envelope/"
ACTION = "http://tempuri.org/IConsultaCFDIService/Consulta"
FIELDS = ["CodigoEstatus", "EsCancelable", "Estado", "EstatusCancelacion", "ValidacionEFOS"]

FAULT = ("""<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault>
<faultcode xmlns:a="http://schemas.microsoft.com/ws/2005/05/addressing/none">a:ActionNotSupported</faultcode>
<faultstring xml:lang="es-MX">El servicio no pudo procesar la solicitud.</faultstring></s:Fault></s:Body></s:Envelope>""").encode()


def answer(values, count=len(FIELDS)):
    fields = "".join("<a:%s>%s</a:%s>" % (f, escape(values.get(f, "")), f) if values.get(f, "") else "<a:%s/>" % f
                     for f in FIELDS[:count])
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
    ap.add_argument("--repo", help="folder served under /rccf/ (the SAT's certificate repository)")
    ap.add_argument("--quiet", action="store_true", help="no REQUEST lines")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    os.makedirs(args.log_dir, exist_ok=True)
    scenarios = {}
    if args.escenarios:
        with open(args.escenarios, encoding="utf-8") as f:
            scenarios = {k.upper(): v for k, v in json.load(f).items()}
    console = fake_http.Console()

    class Handler(fake_http.Handler):
        def do_GET(self):
            if args.repo and self.path.startswith("/rccf/"):
                local = os.path.realpath(os.path.join(args.repo, self.path[len("/rccf/"):]))
                if local.startswith(os.path.realpath(args.repo) + os.sep) and os.path.isfile(local):
                    with open(local, "rb") as f:
                        return self.send(200, f.read(), "application/octet-stream")
            self.send(404, b"")

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            n = console.next_call()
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
            if not args.quiet:
                console.say("REQUEST %d %s" % (n, uuid))
            if self.headers.get("SOAPAction", "").strip('"') != ACTION:
                return self.send(500, FAULT)
            scenario = scenarios.get(uuid, {})
            if scenario.get("pausa"):
                console.stall()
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
            values.update({k: v for k, v in scenario.items() if k in FIELDS})
            self.send(200, answer(values, int(scenario.get("campos", len(FIELDS)))))

    fake_http.serve(Handler, console, args.cert, args.key)

if __name__ == "__main__":
    main()
