#!/usr/bin/env python3
"""Checks qvpkg's JSON Schemas (tools/qvpkg/schemas) against the program, one group of cases per run:

  documents  every schema is a valid draft 2020-12 schema whose references resolve; the sample request
             files and catalog description validate; for a table of request files and catalog
             descriptions, the schema accepts exactly those that qvpkg's reader accepts; and a table
             of error documents and build reports is judged as their form says
  outputs    what patches, check-signature, extract-interpreter, inspect (with and without --part) and
             catalog make/synth print with --json validates (on the catalog of sample_main_job)
  build      what build prints with --json, one request and a folder of them, validates
  errors     the error document printed with --json on a failure validates

Usage: schema_test.py SOURCE_DIR BUILD_DIR GROUP
"""
import copy
import json
import os
import pathlib
import shutil
import subprocess
import sys

try:
    import jsonschema
    from jsonschema import Draft202012Validator
except ImportError:
    sys.exit("python3-jsonschema 4.0 or later is needed for draft 2020-12 (scripts/install-deps.sh installs it)")

source, build = map(pathlib.Path, sys.argv[1:3])
group = sys.argv[3]
schema_dir = source / "tools" / "qvpkg" / "schemas"
qvpkg = str(build / "tools" / "qvpkg")
sample = build / "sample"
work = build / "schema-test" / group
shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
env = dict(os.environ,
           QV_TRUSTED_ROOTS=str(build / "sample-pki" / "roots.pem"))
failures = []

DRAFT = "https://json-schema.org/draft/2020-12/schema"
schemas = {path.name: json.loads(path.read_text()) for path in sorted(schema_dir.glob("*.schema.json"))}
store = {schema["$id"]: schema for schema in schemas.values() if "$id" in schema}


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


try:  # jsonschema 4.18 and later find referenced schemas through a registry
    from referencing import Registry, Resource
    from referencing.exceptions import Unresolvable
    registry = Registry().with_resources((uri, Resource.from_contents(schema)) for uri, schema in store.items())
except ImportError:  # earlier ones (bookworm has 4.10) through a resolver with a store
    registry = None


def validator(name):
    """A validator of one schema that finds the others by their $id, never over the network, and
    asserts formats (ipv4, ipv6)."""
    schema, formats = schemas[name], jsonschema.FormatChecker()
    if registry is None:
        resolver = jsonschema.RefResolver.from_schema(schema, store=store)
        return Draft202012Validator(schema, resolver=resolver, format_checker=formats)
    return Draft202012Validator(schema, registry=registry, format_checker=formats)


def resolve(name, reference):
    """Whether `reference`, met in schema `name`, leads to a schema."""
    try:
        if registry is None:
            jsonschema.RefResolver.from_schema(schemas[name], store=store).resolve(reference)
        else:
            registry.resolver(base_uri=schemas[name]["$id"]).lookup(reference)
        return True
    except (jsonschema.RefResolutionError if registry is None else Unresolvable):
        return False


def errors_of(name, document):
    return [f"{'/'.join(map(str, error.absolute_path)) or '(top)'}: {error.message}"
            for error in validator(name).iter_errors(document)]


def qvpkg_run(*args, cwd=None):
    return subprocess.run([qvpkg, *map(str, args)], env=env, cwd=cwd, capture_output=True, text=True)


def json_output(name, what, expected_exit, *args):
    """Runs qvpkg --json ARGS, checks its exit code and that its output validates against `name`;
    returns the document (or None)."""
    run = qvpkg_run("--json", *args)
    if not check(run.returncode == expected_exit,
                 f"{what}: exit code {run.returncode}, expected {expected_exit}; stderr: {run.stderr.strip()}"):
        return None
    try:
        document = json.loads(run.stdout)
    except json.JSONDecodeError:
        check(False, f"{what}: standard output is not one JSON document: {run.stdout[:300]!r}")
        return None
    problems = errors_of(name, document)
    check(not problems, f"{what}: does not validate against {name}:\n      " + "\n      ".join(problems))
    return document


# ---------------------------------------------------------------------------------------------------
def documents():
    ids = set()
    for name, schema in schemas.items():
        try:
            Draft202012Validator.check_schema(schema)
        except jsonschema.SchemaError as error:
            check(False, f"{name} is not a valid schema: {error.message}")
        check(schema.get("$schema") == DRAFT, f"{name}: $schema is {schema.get('$schema')!r}")
        # Each $id ends with the file's name, so that a reference to a neighbour's name finds it.
        check(schema.get("$id", "").endswith("/" + name), f"{name}: $id {schema.get('$id')!r}")
        ids.add(schema.get("$id"))
        for reference in references(schema):
            check(resolve(name, reference), f"{name}: the reference {reference} leads nowhere")
    check(len(ids) == len(schemas), "two schemas share an $id")

    for path in sorted((source / "samples" / "requests").glob("*.json")):
        problems = errors_of("request.schema.json", json.loads(path.read_text()))
        check(not problems, f"sample {path.name}: " + "; ".join(problems))
    description = json.loads((source / "samples" / "catalog" / "catalog.json").read_text())
    problems = errors_of("catalog-description.schema.json", description)
    check(not problems, "sample catalog.json: " + "; ".join(problems))

    same_verdicts(request_cases(), "request.schema.json", request_accepted)
    same_verdicts(description_cases(description), "catalog-description.schema.json", description_accepted)
    for name, what, document, expected in output_cases():
        by_schema = not errors_of(name, document)
        check(by_schema == expected, f"{name}, {what}: the schema {'accepts' if by_schema else 'refuses'} it")


def references(node):
    if isinstance(node, dict):
        for key, value in node.items():
            if key == "$ref":
                yield value
            else:
                yield from references(value)
    elif isinstance(node, list):
        for item in node:
            yield from references(item)


def changed(document, path, value=None, delete=False):
    """A copy of `document` with the value at `path` (keys and indexes) replaced, added or removed."""
    result = copy.deepcopy(document)
    target = result
    for step in path[:-1]:
        target = target[step]
    if delete:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return result


GUID = "6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A01"


def request_cases():
    """(what, request, whether qvpkg's reader takes it)."""
    full = json.loads((source / "samples" / "requests" / "workstation-01.json").read_text())
    groups = json.loads((source / "samples" / "requests" / "server-01.json").read_text())
    minimal = {"machine": "M"}
    reboot = ["options", "postDeploymentSafeReboot"]
    credential = ["options", "credentials", 0]
    binding = ["options", "distribution", "clientBindings", 0]
    cases = [
        ("the sample with every option", full, True),
        ("the sample with instances and groups", groups, True),
        ("only the machine", minimal, True),
        ("machineId 0", changed(minimal, ["machineId"], 0), True),
        ("machineId -1", changed(minimal, ["machineId"], -1), False),
        ("machineId above 32 bits", changed(minimal, ["machineId"], 2147483648), False),
        ("machineId null (absent)", changed(minimal, ["machineId"], None), True),
        ("machineId 1.5", changed(minimal, ["machineId"], 1.5), False),
        ("machineId as text", changed(minimal, ["machineId"], "7"), False),
        ("no machine", {"machineId": 1}, False),
        ("machine null", {"machine": None}, False),
        ("machine a number", {"machine": 5}, False),
        ("machine with a NUL", {"machine": "M\u0000X"}, False),
        ("an unknown key at the top", changed(minimal, ["colour"], "red"), False),
        ("an unknown key in a patch", changed(full, ["patches", 0, "colour"], 1), False),
        ("an unknown key in crypto", changed(full, ["options", "distribution", "crypto", "colour"], 1), False),
        ("an unknown key in forceAction", changed(full, reboot + ["forceAction", "colour"], 1), False),
        ("patches an object", changed(minimal, ["patches"], {"patch": GUID, "region": 1}), False),
        ("a patch without region", changed(full, ["patches", 0], {"patch": GUID}), False),
        ("region 65535", changed(full, ["patches", 0, "region"], 65535), True),
        ("region 65536", changed(full, ["patches", 0, "region"], 65536), False),
        ("region as text", changed(full, ["patches", 0, "region"], "1033"), False),
        ("a negative statusId", changed(full, ["patches", 0, "statusId"], -5), True),
        ("a GUID in braces, lower case", changed(full, ["patches", 0, "patch"], "{" + GUID.lower() + "}"), True),
        ("a GUID with one brace", changed(full, ["patches", 0, "patch"], "{" + GUID), False),
        ("id:4294967295", changed(full, ["patches", 0, "patch"], "id:4294967295"), True),
        ("id:4294967296", changed(full, ["patches", 0, "patch"], "id:4294967296"), False),
        ("sp: with leading zeros", changed(full, ["patches", 0, "patch"], "sp:0000000000017"), True),
        ("id:+1", changed(full, ["patches", 0, "patch"], "id:+1"), False),
        ("sp: without a number", changed(full, ["patches", 0, "patch"], "sp:"), False),
        ("trigger 6 (refused later by the packager)", changed(full, ["options", "customActions", 0, "trigger"], 6), True),
        ("trigger 256", changed(full, ["options", "customActions", 0, "trigger"], 256), False),
        ("a negative staggerStartMinutes", changed(full, ["options", "distribution", "staggerStartMinutes"], -5), True),
        ("a negative initialCountdown", changed(full, reboot + ["forceAction", "initialCountdown"], -1), False),
        ("a negative schedule time", changed(full, reboot + ["scheduleAction", "ticks"], -1), False),
        ("a schedule without ticks", changed(full, reboot + ["scheduleAction"], {"isDateTime": True}), False),
        ("powerState 256", changed(full, reboot + ["powerState"], 256), False),
        ("switches above 32 bits", changed(full, ["options", "switches"], 4294967296), False),
        ("Base64 with fill and blanks", changed(full, credential + ["encryptedKey"], "YWJj\nZGU="), True),
        ("Base64 empty", changed(full, credential + ["passwordIV"], ""), True),
        ("Base64 cut short", changed(full, credential + ["encryptedKey"], "YWJjZ"), False),
        ("Base64 with fill inside", changed(full, credential + ["encryptedKey"], "YW=j"), False),
        ("Base64 with data after fill", changed(full, credential + ["encryptedKey"], "YQ==YWJj"), False),
        ("a credential without userNameIV", changed(full, credential + ["userNameIV"], delete=True), False),
        ("an IPv6 binding", changed(full, binding + ["upper"], "fd00::1"), True),
        ("a binding that is no address", changed(full, binding + ["lower"], "10.1.0.256"), False),
    ]
    return cases


def description_cases(description):
    version = ["contentVersion"]
    patch = ["patches", 0]
    return [
        ("the sample", description, True),
        ("an empty description", {}, True),
        ("a version of three parts", changed(description, version, "1.2.3"), False),
        ("a version with blanks and a plus sign", changed(description, version, " +1. 2.3.4"), True),
        ("a version with a trailing blank", changed(description, version, "1.2.3.4 "), False),
        ("a negative version part", changed(description, version, "1.-2.3.4"), False),
        ("a version part at the 32-bit maximum", changed(description, version, "2147483647.0.0.0"), True),
        ("a version part beyond it", changed(description, version, "2147483648.0.0.0"), False),
        ("an unknown vendor rule", changed(description, ["vendors", 0, "rule"], "anyone"), False),
        ("the largest vendor id", changed(description, ["vendors", 0, "id"], 18446744073709551615), True),
        ("a vendor id beyond 64 bits", changed(description, ["vendors", 0, "id"], 18446744073709551616), False),
        ("action sequence 0", changed(description, ["actionSequences", 0, "id"], 0), False),
        ("a patch key that is none", changed(description, patch + ["key"], "KB5001001"), False),
        ("downloadMethod 7", changed(description, patch + ["downloadMethod"], 7), True),
        ("an unknown key in a patch", changed(description, patch + ["colour"], "red"), False),
        ("an unknown command line", changed(description, patch + ["commandLines", "repair"], "/r"), False),
        ("a region beyond 16 bits", changed(description, ["languages", 1, "regions"], [70000]), False),
        ("a negative file size", changed(description, patch + ["files", 0, "size"], -1), False),
        ("a negative success code", changed(description, patch + ["successCodes"], [-1073741819]), True),
        ("a language without shortName", changed(description, ["languages", 0, "shortName"], delete=True), False),
        ("a subject that is no text", changed(description, ["vendors", 1, "subjects"], [7]), False),
    ]


def output_cases():
    """(schema, what, document, whether it is one qvpkg may print) for the error document and the
    build report, whose form scripts rely on."""
    failure = {"message": "c.zip: Initialize: 0x800710DD (The operation identifier is not valid.)",
               "hresult": "0x800710DD", "text": "The operation identifier is not valid.", "file": "c.zip"}
    built = {"request": "r/a.json", "package": "o/a.zip", "size": 57292}
    failed = {"request": "r/b.json", "package": "o/b.zip", "hresult": "0x80070057", "error": failure}
    summary = {"built": 1, "failed": 1, "interrupted": False}
    report = {"catalog": "c.zip", "packages": [built, failed], "summary": summary}
    return [
        ("error.schema.json", "a failed library call", {"error": failure}, True),
        ("error.schema.json", "a usage error", {"error": {"message": "--shard needs --deployment-id", "usage": True}},
         True),
        ("error.schema.json", "a request file error",
         {"error": {"message": "r.json: $.machineId: ...", "file": "r.json", "jsonPath": "$.machineId"}}, True),
        ("error.schema.json", "the library's explanation", {"error": dict(failure, detail="no such file")}, True),
        ("error.schema.json", "no message", {"error": {"hresult": "0x80004005"}}, False),
        ("error.schema.json", "an HRESULT with its text", {"error": dict(failure, hresult="0x800710DD (The operation identifier is not valid.)")},
         False),
        ("error.schema.json", "an HRESULT in lower case", {"error": dict(failure, hresult="0x800710dd")}, False),
        ("error.schema.json", "a text without its HRESULT", {"error": {"message": "m", "text": "t"}}, False),
        ("error.schema.json", "usage false", {"error": {"message": "m", "usage": False}}, False),
        ("error.schema.json", "another key in the error", {"error": dict(failure, code=1)}, False),
        ("error.schema.json", "another key beside the error", {"error": failure, "exitCode": 1}, False),
        ("build.schema.json", "one built, one failed", report, True),
        ("build.schema.json", "a failure without an HRESULT",
         changed(report, ["packages", 1], {"request": "r", "package": "p", "error": {"message": "m"}}), True),
        ("build.schema.json", "an interrupted run with nothing built",
         {"catalog": "c.zip", "packages": [], "summary": {"built": 0, "failed": 0, "interrupted": True}}, True),
        ("build.schema.json", "no summary", changed(report, ["summary"], delete=True), False),
        ("build.schema.json", "a summary without interrupted", changed(report, ["summary", "interrupted"], delete=True),
         False),
        ("build.schema.json", "a negative count", changed(report, ["summary", "failed"], -1), False),
        ("build.schema.json", "a failure without its error", changed(report, ["packages", 1, "error"], delete=True),
         False),
        ("build.schema.json", "a size and an error", changed(report, ["packages", 0, "error"], failure), False),
        ("build.schema.json", "a built package without its size", changed(report, ["packages", 0, "size"], delete=True),
         False),
    ]


def request_accepted(path):
    # The request is read before the catalog is opened: a request the reader refuses is named with
    # the format's help, any other fails on the missing catalog.
    run = qvpkg_run("build", "--catalog", work / "no-catalog.zip", "--request", path, "--out", work / "out.zip")
    return "request format is described" not in run.stderr


def description_accepted(path):
    return qvpkg_run("catalog", "make", path, "--out", work / "catalog.zip").returncode == 0


def same_verdicts(cases, name, accepted_by_qvpkg):
    for i, (what, document, expected) in enumerate(cases):
        path = work / f"case-{name.split('.')[0]}-{i:02d}.json"
        path.write_text(json.dumps(document))
        by_schema = not errors_of(name, document)
        by_qvpkg = accepted_by_qvpkg(path)
        check(by_qvpkg == expected, f"{name}, {what}: qvpkg {'accepts' if by_qvpkg else 'refuses'} it")
        check(by_schema == expected, f"{name}, {what}: the schema {'accepts' if by_schema else 'refuses'} it")


# ---------------------------------------------------------------------------------------------------
CATALOG = ["--catalog", sample / "catalog.zip", "--vendor-files", sample / "vendor",
           "--support-files", source / "samples" / "support"]
PATCH = f"{GUID}:1033"


def outputs():
    json_output("patches.schema.json", "patches", 0, "patches", *CATALOG, "--patch", PATCH, "--patch",
                "6F1C2A10-3B4D-4E5F-8A9B-0C1D2E3F4A02:1031", "--patch", "id:5001:1033", "--patch", "sp:17:1033",
                "--patch", "00000000-0000-0000-0000-0000000000FF:1033")
    vendor_a, vendor_b = sample / "vendor" / "kb5001001-x64.exe", build / "sample-pki" / "vendor" / "b-signed.exe"
    report = json_output("check-signature.schema.json", "check-signature, a valid file", 0, "check-signature",
                         *CATALOG, "--patch", PATCH, vendor_a)
    check(report is None or [f["valid"] for f in report["files"]] == [True], f"check-signature: {report}")
    report = json_output("check-signature.schema.json", "check-signature, an untrusted file", 3,
                         "check-signature", *CATALOG, "--patch", PATCH, vendor_a, vendor_b)
    check(report is None or [f["valid"] for f in report["files"]] == [True, False], f"check-signature: {report}")
    json_output("extract-interpreter.schema.json", "extract-interpreter", 0, "extract-interpreter", "--catalog",
                sample / "catalog.zip", "--to", work / "interpreter")

    pki = build / "sample-pki"
    made = json_output("catalog-output.schema.json", "catalog make, unsigned", 0, "catalog", "make",
                       source / "samples" / "catalog" / "catalog.json", "--out", work / "unsigned.zip")
    check(made is None or not made["signed"], f"catalog make: {made}")
    made = json_output("catalog-output.schema.json", "catalog synth, signed", 0, "catalog", "synth", "--patches", 3,
                       "--out", work / "synth.zip", "--sign-cert", pki / "catalog-signer.pem", "--sign-key",
                       pki / "catalog-signer.key")
    check(made is None or made["signed"], f"catalog synth: {made}")

    # A signed catalog, an unsigned one, and a package with its options, tables and parts written out.
    inspected = json_output("inspect.schema.json", "inspect, a signed catalog", 0, "inspect", sample / "catalog.zip")
    check(inspected is None or inspected["signature"].get("valid") is True, "inspect: the catalog's signature")
    inspected = json_output("inspect.schema.json", "inspect, an unsigned catalog", 0, "inspect", work / "unsigned.zip")
    check(inspected is None or inspected["signature"] == {"present": False}, "inspect: an unsigned catalog")
    package = work / "ws-01.zip"
    built = qvpkg_run("-q", "build", *CATALOG, "--request", source / "samples" / "requests" / "workstation-01.json",
                      "--out", package)
    if check(built.returncode == 0, f"building a package to inspect: {built.stderr}"):
        report = json_output("inspect.schema.json", "inspect --tables --extract, a package", 0, "inspect", package,
                             "--tables", "--extract", work / "parts")
        check(report is None or (report.get("options") and report.get("tables") and "extractedTo" in report),
              "inspect of a package: options, tables and extractedTo expected")
        if report:
            json_output("inspect-part.schema.json", "inspect --part", 0, "inspect", package, "--part",
                        next(iter(report["tables"])))


def build_outputs():
    def consistent(report, built, failed):
        if report is None or "summary" not in report:
            return  # already reported as not valid
        summary = report["summary"]
        check(summary == {"built": built, "failed": failed, "interrupted": False},
              f"build summary {summary}, expected {built} built and {failed} failed")
        check(sum("size" in entry for entry in report["packages"]) == built, "entries with a size != built")

    requests = source / "samples" / "requests"
    report = json_output("build.schema.json", "build --request", 0, "build", *CATALOG, "--request",
                         requests / "workstation-01.json", "--out", work / "ws-01.zip")
    consistent(report, 1, 0)
    report = json_output("build.schema.json", "build --requests", 0, "build", *CATALOG, "--requests", requests,
                         "--out-dir", work / "all")
    consistent(report, 3, 0)
    # A request the reader takes but the packager refuses (trigger 6): one package built, one not.
    mixed = work / "mixed"
    mixed.mkdir()
    shutil.copy(requests / "server-01.json", mixed / "a.json")
    refused = json.loads((requests / "workstation-01.json").read_text())
    refused["options"]["customActions"][0]["trigger"] = 6
    (mixed / "b.json").write_text(json.dumps(refused))
    report = json_output("build.schema.json", "build --requests, one refused", 1, "build", *CATALOG, "--requests",
                         mixed, "--out-dir", work / "mixed-out")
    consistent(report, 1, 1)


def error_outputs():
    def error(what, expected_exit, *args, expect=()):
        report = json_output("error.schema.json", what, expected_exit, *args)
        for key in expect:
            check(report is None or key in report["error"], f"{what}: no {key} in {report}")
        return report

    error("a missing catalog", 1, "patches", "--catalog", work / "missing.zip", "--patch", PATCH, expect=["hresult"])
    report = error("build without --out", 2, "build", "--catalog", work / "missing.zip", "--request", "r.json",
                   expect=["usage"])
    check(report is None or report["error"].get("usage") is True, f"usage error: {report}")
    error("an unknown option", 2, "patches", "--catalog", "c.zip", "--patch", PATCH, "--colour", expect=["usage"])
    bad = work / "bad.json"
    bad.write_text(json.dumps({"machine": "M", "machineId": -1}))
    report = error("a refused request file", 1, "build", "--catalog", work / "missing.zip", "--request", bad,
                   "--out", work / "out.zip", expect=["file", "jsonPath"])
    check(report is None or report["error"].get("jsonPath") == "$.machineId", f"request error: {report}")


{"documents": documents, "outputs": outputs, "build": build_outputs, "errors": error_outputs}[group]()
if failures:
    print(f"{len(failures)} checks of the {group} group failed:\n  " + "\n  ".join(failures))
    sys.exit(1)
print(f"qvpkg's {group} match its JSON Schemas")
