#version 330 core
// One quad of the accretion disk: a swirling ring between the inner radius
// and the border, twisted round the centre. The stacked quads add up; each
// carries alpha 15 / quads.
in vec2 v_UV;
in vec3 v_Local;
in vec3 v_World;
in vec3 v_Normal;
in vec3 v_View;

uniform float u_Time;
uniform vec4 _Color;
uniform vec4 _Color2;
uniform float _InnerRadius = 0.3;
uniform float _Border = 1.0;
uniform float _Twist = 1.0;
uniform float _Speed = 1.0;
// The disk's axis: the ring dims where it is seen edge-on.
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
  float r = length(q);  // 0 at the centre, 1 at the middle of the quad's edges
  float angle = atan(q.y, q.x);
  float inner = _InnerRadius * 0.1;
  float outer = max(_Border * 0.5, inner + 1e-3);
  float ring = smoothstep(inner, inner + 0.02, r) * (1.0 - smoothstep(outer * 0.7, outer, r));
  float swirl = angle + _Twist * 6.0 / (r + 0.05) - u_Time * _Speed;
  float n = fbm(vec3(cos(swirl) * 3.0, sin(swirl) * 3.0, r * 12.0));
  vec3 col = mix(_Color2.rgb, _Color.rgb, smoothstep(inner, outer, r) * 0.5 + n * 0.5);
  float edgeOn = abs(dot(normalize(v_View), _ParentRotation.xyz));
  // This quad's share of the stack: the alpha is 15 / quads, the shares add up to 1.
  float share = _Color.a / 15.0;
  float k = ring * n * mix(0.6, 1.0, edgeOn) * share;
  fragColor = vec4(col * k, k);
}
