# Renders a chat template with Jinja2 the way model tooling does (sandboxed,
# trim_blocks and lstrip_blocks, tojson) for the chat template tests: reads
# {"template", "conversations": [[{"role", "content"}...]...]} as JSON on stdin
# and prints the rendering of each conversation with the generation prompt.
import json
import sys

from jinja2.sandbox import ImmutableSandboxedEnvironment


def tojson(value, indent=None):
    return json.dumps(value, indent=indent, ensure_ascii=False)


request = json.load(sys.stdin)
environment = ImmutableSandboxedEnvironment(trim_blocks=True, lstrip_blocks=True)
environment.filters["tojson"] = tojson
template = environment.from_string(request["template"])
json.dump([template.render(messages=messages, add_generation_prompt=True) for messages in request["conversations"]],
          sys.stdout, ensure_ascii=False)
