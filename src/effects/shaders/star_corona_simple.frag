#version 330 core
// The cheap corona variant (a tenth of the quads): one octave of waves and no
// ripple noise, for slow devices.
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

void main() {
  vec2 q = v_UV * 2.0 - 1.0;
  float r = length(q);
  float angle = atan(q.y, q.x);
  float t = u_Time * _Speed;
  float spin = dot(normalize(v_View), _ParentRotation.xyz);
  float waves = sin(angle * (3.0 + 4.0 * _Waves) + t + spin * 3.0) * 0.5 + 0.5;
  float edge = 0.32 + 0.1 * waves + 0.02 * _Ripple * sin(r * 20.0 - t * 3.0);
  float glow = smoothstep(1.0, edge, r) * smoothstep(0.2, 0.32, r);
  fragColor = vec4(_Color.rgb * glow, _Color.a * glow);
}
