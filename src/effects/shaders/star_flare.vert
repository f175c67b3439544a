#version 330 core
// The flare always faces the camera: the quad is spread in the view plane
// round the star's centre, at the size of its object's scale.
layout(location = 0) in vec3 a_Position;
layout(location = 1) in vec3 a_Normal;
layout(location = 2) in vec2 a_UV;

uniform mat4 u_Model;
uniform mat4 u_View;
uniform mat4 u_ViewProj;

out vec2 v_UV;

void main() {
  vec3 centre = (u_Model * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
  float scale = length(u_Model[0].xyz);
  vec3 right = vec3(u_View[0][0], u_View[1][0], u_View[2][0]);
  vec3 up = vec3(u_View[0][1], u_View[1][1], u_View[2][1]);
  vec3 world = centre + (right * a_Position.x + up * a_Position.y) * scale;
  v_UV = a_UV;
  gl_Position = u_ViewProj * vec4(world, 1.0);
}
