#version 330 core
// One corona quad: a glowing ring round the centre, broken into waves and
// ripples that move with the star's rotation. Drawn additively.
in vec2 v_UV;
in vec3 v_Local;
in vec3 v_World;
in vec3 v_Normal;
in vec3 v_View;

uniform float u_Time;
uniform vec4 _Color;
uniform float _Speed = 1.0;
uniform float _Waves = 1.0;
uniform float _Ripple = 1.0;
// The star's up direction: the waves turn with the star, not with each quad.
uniform vec4 _ParentRotation;

out vec4 fragColor;

float hash13(vec3 p) {
  p = fract(p * 0.1031);
  p += dot(p, p.zyx + 31.32);
  return fract((p.x + p.y) * p.z);
}
float valueNoise(vec3 p) {
  vec3 i = floor(p);
  vec3 f = fract(p);
  f = f * f * (3.0 - 2.0 * f);
  return mix(mix(mix(hash13(i), hash13(i + vec3(1, 0, 0)), f.x),
                 mix(hash13(i + vec3(0, 1, 0)), hash13(i + vec3(1, 1, 0)), f.x), f.y),
             mix(mix(hash13(i + vec3(0, 0, 1)), hash13(i + vec3(1, 0, 1)), f.x),
                 mix(hash13(i + vec3(0, 1, 1)), hash13(i + vec3(1, 1, 1)), f.x), f.y), f.z);
}
float fbm(vec3 p) {
  float sum = 0.0, amp = 0.5;
  for (int i = 0; i < 4; ++i) {
    sum += amp * valueNoise(p);
    p = p * 2.03 + vec3(1.7, 9.2, 4.1);
    amp *= 0.5;
  }
  return sum;
}

void main() {
  vec2 q = v_UV * 2.0 - 1.0;
  float r = length(q);
  float angle = atan(q.y, q.x);
  float t = u_Time * _Speed;
  float spin = dot(normalize(v_View), _ParentRotation.xyz);
  vec3 p = vec3(cos(angle), sin(angle), spin) * 2.0;
  float waves = fbm(p * (1.0 + _Waves) + vec3(0.0, 0.0, t * 0.3));
  float ripple = sin(r * 30.0 * _Ripple - t * 4.0) * 0.5 + 0.5;
  float edge = 0.32 + 0.12 * waves + 0.03 * ripple * _Ripple;
  // Dozens of quads overlap round the star: each adds a tenth (the simple
  // corona, with a tenth of the quads, adds them whole), so the stack glows
  // without burning the surface and the flare out to white.
  float glow = smoothstep(1.0, edge, r) * smoothstep(0.2, 0.32, r) * 0.1;
  fragColor = vec4(_Color.rgb * glow, _Color.a * glow);
}
