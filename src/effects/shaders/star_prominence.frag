#version 330 core
// One prominence stream: an arc of glowing strands that rises and falls over
// its life (_T from 0 to 1).
in vec2 v_UV;
in vec3 v_Local;
in vec3 v_World;
in vec3 v_Normal;
in vec3 v_View;

uniform float u_Time;
uniform vec4 _Color;
uniform float _Speed = 1.0;
uniform float _Width = 0.5;
uniform float _Density = 0.5;
uniform float _T;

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
  float x = v_UV.x;                       // along the arc
  float height = sin(x * 3.14159265) * sin(_T * 3.14159265);
  float y = v_UV.y;
  float strands = fbm(vec3(x * 8.0, y * 20.0 * (0.5 + _Density), u_Time * _Speed));
  float band = 1.0 - smoothstep(0.0, 0.05 + 0.2 * _Width, abs(y - height * 0.8));
  float life = smoothstep(0.0, 0.1, _T) * (1.0 - smoothstep(0.8, 1.0, _T));
  float k = band * strands * life;
  fragColor = vec4(_Color.rgb * k, _Color.a * k);
}
