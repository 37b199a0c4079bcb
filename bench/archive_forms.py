#!/usr/bin/env python3
"""The archive bodies of every form a panel's JSON writer may send, each at
the largest size that fits the 30 MiB limit, beside its reference: the
same PDF (or the same note) in the plain form.

  archive_forms.py make DIR          writes DIR/<form>.json and DIR/<form>.ref.json
  archive_forms.py time DIR TOKEN N  archives each form and its reference in
                                     turn, N times, on one kept-alive
                                     connection, and prints per form:
                                     name, median ms, reference median ms,
                                     the form's size; "timeout" for a form
                                     and every later one once an archive
                                     takes over FORM_TIMEOUT seconds
"""
import base64
import http.client
import json
import os
import random
import statistics
import sys
import time

LIMIT = 31457280
PDF_LIMIT = 20 * 1024 * 1024
COPY_LIMIT = 8 * 1024 * 1024
# How long one archive may take before the form counts as not answered.
FORM_TIMEOUT = 60
HEADER = '{"type":"tarvelo-estimate","quote":{"number":"1042"}'

# name: what the form is; each writes the form's body and its reference's.
FORMS = [
    "crlf76", "lf64", "slashes", "letters", "bytes", "note-lines", "escaped-name",
]


# One PDF's bytes, of which each form takes as many as fit: the largest
# PDF that the form can carry within the body limit and the PDF limit.
MASTER = b"%PDF-" + random.Random(1).randbytes(PDF_LIMIT - 5)


def body(pdf_literal, copy=HEADER + "}"):
    return '{"number":"1042","pdf":' + pdf_literal + ',"quote":' + copy + "}"


def broken(text, width, line_break):
    return line_break.join(text[i:i + width] for i in range(0, len(text), width))


def plain(pdf):
    return body('"' + base64.b64encode(pdf).decode() + '"')


def forms():
    overhead = len(body('""'))
    whole = base64.b64encode(MASTER).decode()
    # Line breaks and escaped slashes add little: the PDF limit binds.
    yield "crlf76", body('"' + broken(whole, 76, "\\r\\n") + '"'), plain(MASTER)
    yield "lf64", body('"' + broken(whole, 64, "\\n") + '"'), plain(MASTER)
    yield "slashes", body('"' + whole.replace("/", "\\/") + '"'), plain(MASTER)
    # Six bytes a letter: the body limit binds.
    size = (LIMIT - overhead) // 24 * 3
    letters = "".join("\\u%04X" % ord(c) for c in base64.b64encode(MASTER[:size]).decode())
    yield "letters", body('"' + letters + '"'), plain(MASTER[:size])
    # About 3.6 bytes a byte: as many as fit, cut after a whole value.
    array = json.dumps(list(MASTER), separators=(",", ":"))
    cut = array.rfind(",", 0, LIMIT - overhead - 1)
    size = array.count(",", 0, cut) + 1
    yield "bytes", body(array[:cut] + "]"), plain(MASTER[:size])

    small = '"' + base64.b64encode(MASTER[:200 * 1024]).decode() + '"'
    room = COPY_LIMIT - len(HEADER) - 64
    # A note of many short lines, against the same note on one line.
    lines, used = [], 0
    while used < room:
        lines.append("item %d ok" % len(lines))
        used += len(lines[-1]) + 2
    note = "\\n".join(lines)
    yield ("note-lines", body(small, HEADER + ',"nota":"' + note + '"}'),
           body(small, HEADER + ',"nota":"' + note.replace("\\n", "  ") + '"}'))
    # A member name spelled in escapes, against a string as long without any.
    name = "\\u0041" * (room // 6)
    yield ("escaped-name", body(small, HEADER + ',"' + name + '":1}'),
           body(small, HEADER + ',"nota":"' + "A" * len(name) + '"}'))


def make(folder):
    os.makedirs(folder, exist_ok=True)
    for name, form, reference in forms():
        for suffix, text in ((".json", form), (".ref.json", reference)):
            data = text.encode()
            assert len(data) <= LIMIT, (name, len(data))
            with open(os.path.join(folder, name + suffix), "wb") as f:
                f.write(data)


def time_forms(folder, token, runs):
    connection = http.client.HTTPConnection("127.0.0.1", 47831, timeout=FORM_TIMEOUT)
    headers = {"Content-Type": "application/json", "Authorization": "Bearer " + token,
               "Origin": "https://painel.tarvelo.com.br"}

    def archive(data):
        began = time.perf_counter()
        connection.request("POST", "/archive", data, headers)
        reply = connection.getresponse()
        reply.read()
        elapsed = (time.perf_counter() - began) * 1000
        if reply.status != 200:
            raise SystemExit("archive answered %d" % reply.status)
        return elapsed

    for at, name in enumerate(FORMS):
        with open(os.path.join(folder, name + ".json"), "rb") as f:
            form = f.read()
        with open(os.path.join(folder, name + ".ref.json"), "rb") as f:
            reference = f.read()
        try:
            archive(reference)
            ours, ref = [], []
            for _ in range(runs):
                ours.append(archive(form))
                ref.append(archive(reference))
        except TimeoutError:
            # A build that takes minutes holds every later request too.
            for rest in FORMS[at:]:
                print(rest, "timeout", "-", len(form))
            return
        print(name, "%.1f" % statistics.median(ours), "%.1f" % statistics.median(ref), len(form))
        sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        time_forms(sys.argv[2], sys.argv[3], int(sys.argv[4]))
