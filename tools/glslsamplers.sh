#!/usr/bin/env bash
# The samplers of our GLSL programs carry the names the GLES back end binds:
# s_texN reads the material's texture N, s_fragmentDepth the depth texture.
# A sampler of any other name reads whatever texture unit 0 holds.
#
#   tools/glslsamplers.sh PROGRAM...
#
# Prints each wrongly named sampler as FILE:LINE and fails when there is one.
set -euo pipefail
case "${1:-}" in
  -h|--help) sed -n '2,8s/^# \{0,1\}//p' "$0"; exit 0 ;;
  -*|"") echo "glslsamplers: usage: tools/glslsamplers.sh PROGRAM... (see --help)" >&2; exit 2 ;;
esac
status=0
for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "glslsamplers: no such program: $file" >&2
    exit 2
  fi
  while IFS= read -r hit; do
    echo "$file:$hit: a sampler the back end does not bind (name it s_texN)"
    status=1
  done < <(grep -nE '^\s*uniform\s+(lowp\s+|mediump\s+|highp\s+)?[a-zA-Z0-9]*sampler[a-zA-Z0-9]*\s' "$file" |
           grep -vE 'sampler[a-zA-Z0-9]*\s+(s_tex[0-9]+|s_fragmentDepth)\s*(;|\[)' || true)
done
exit $status
