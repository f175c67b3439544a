#version 330 core
// The star's surface: two colours mixed by flowing noise, dark spots and a
// bright rim towards the silhouette.
in vec2 v_UV;
in vec3 v_Local;
in vec3 v_World;
in vec3 v_Normal;
in vec3 v_View;

uniform float u_Time;
uniform vec4 _Color;
uniform vec4 _Color2;
uniform float _Size = 1.0;
uniform int _SingleColor;
uniform float _Rim = 1.0;
uniform float _FlowSpeed = 1.0;
uniform float _Spots = 0.5;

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
  vec3 p = normalize(v_Local) * (2.0 + 6.0 * _Size);
  float flow = u_Time * _FlowSpeed * 0.2;
  float n = fbm(p + vec3(flow, -flow * 0.7, flow * 0.4));
  vec3 base = _SingleColor != 0 ? _Color.rgb : mix(_Color2.rgb, _Color.rgb, smoothstep(0.25, 0.75, n));
  float spot = smoothstep(0.55, 0.8, fbm(p * 0.5 - vec3(flow * 0.3)));
  base *= 1.0 - _Spots * spot * 0.8;
  float facing = clamp(dot(normalize(v_Normal), normalize(v_View)), 0.0, 1.0);
  float rim = pow(1.0 - facing, 2.0) * _Rim;
  fragColor = vec4(base + _Color.rgb * rim, 1.0);
}
